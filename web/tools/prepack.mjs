// Run by npm pack and npm publish before they gather the files: the package is
// nothing without the module in dist/, which only the emscripten build makes.
// Builds it into build-web at the top of the source tree when emcmake is at hand,
// and otherwise refuses with the command that builds it. Copies the project's
// LICENSE beside package.json, where npm takes it from.
// Everything it says goes to standard error: npm pack prints the tarball's name
// on standard output, and scripts read it from there.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync } from 'node:fs';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const top = join(web, '..');
const build = join(top, 'build-web');
const command = 'emcmake cmake -S web -B build-web && cmake --build build-web';

const built = ['dist/core.mjs', 'dist/wasm.js', 'dist/tepsal.html'];
const missing = () => built.filter((f) => !existsSync(join(web, f)));

const onPath = (name) => (process.env.PATH ?? '').split(delimiter)
    .some((dir) => dir !== '' && existsSync(join(dir, name)));

function run(args) {
    console.error(`prepack: ${args.join(' ')}`);
    const done = spawnSync(args[0], args.slice(1), { cwd: top, stdio: ['ignore', 2, 2] });
    if (done.error) throw done.error;
    return done.status === 0;
}

function refuse(why) {
    console.error(`prepack: ${why}. Build the module first, at the top of the source tree:\n` +
                  `    ${command}\n` +
                  'with Debian\'s emscripten (apt-get install emscripten).');
    process.exit(1);
}

const emscripten = onPath('emcmake') && onPath('cmake');
const configured = existsSync(join(build, 'CMakeCache.txt'));
// A configured build knows what is out of date; without one, dist/ is taken as
// it is if it is all there, as when it was built elsewhere.
if (emscripten && (configured || missing().length > 0)) {
    if (!configured && !run(['emcmake', 'cmake', '-S', 'web', '-B', 'build-web'])) {
        refuse('configuring build-web failed');
    }
    if (!run(['cmake', '--build', 'build-web'])) refuse('the build failed');
}
const absent = missing();
if (absent.length > 0) {
    refuse(`${absent.join(', ')} ${absent.length > 1 ? 'are' : 'is'} missing` +
           (emscripten ? ' after the build' : ' and emcmake is not installed'));
}
copyFileSync(join(top, 'LICENSE'), join(web, 'LICENSE'));
