// The TypeScript declarations, as a user's strict compiler reads them: in a
// browser project, in a Node project, and on the README's own example, which
// also runs.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { randomBytes, webDir } from '../support/native.mjs';

const tsc = createRequire(import.meta.url).resolve('typescript/bin/tsc');
const work = mkdtempSync(join(tmpdir(), 'tepsal-types-'));
after(() => rmSync(work, { recursive: true, force: true }));

// Fails, with the compiler's messages, on any error or unused @ts-expect-error.
function compile(dir, files, options) {
    mkdirSync(dir, { recursive: true });
    const compilerOptions = { strict: true, noEmit: true, target: 'es2022', module: 'nodenext',
                              moduleResolution: 'nodenext',
                              typeRoots: [join(webDir, 'node_modules', '@types')], ...options };
    writeFileSync(join(dir, 'tsconfig.json'), JSON.stringify({ compilerOptions, files }));
    const run = spawnSync(process.execPath, [tsc, '-p', dir], { encoding: 'utf8',
                                                                 timeout: 25000 });
    assert.equal(run.status, 0, run.stdout + run.stderr);
}

test('tepsal.d.ts types what the package takes and gives', { timeout: 30000 }, () => {
    compile(join(work, 'browser'), [join(webDir, 'test', 'types', 'usage.ts')],
            { lib: ['es2022', 'dom'], types: [] });
});

// With Node's typings, a stream from Readable.toWeb is one of Node's own types.
const libraries = [['TypeScript\'s default libraries, the DOM\'s among them', {}],
                   ['ES2022 and Node\'s alone', { lib: ['es2022'] }]];

for (const [name, lib] of libraries) {
    test(`a Node project with ${name}`, { timeout: 30000 }, () => {
        compile(join(work, `node-${Object.keys(lib).length}`),
                [join(webDir, 'test', 'types', 'node.ts')], { types: ['node'], ...lib });
    });
}

// The example in web/README.md, as a user would copy it into a project of their own.
const readme = readFileSync(join(webDir, 'README.md'), 'utf8');
const example = /```js\n([^]*?)```/.exec(readme)?.[1];
const project = join(work, 'readme');
mkdirSync(join(project, 'node_modules'), { recursive: true });
symlinkSync(webDir, join(project, 'node_modules', 'tepsal'));
writeFileSync(join(project, 'example.mjs'), example ?? '');

for (const [name, lib] of libraries) {
    test(`the README's example compiles under strict with ${name}`, { timeout: 30000 }, () => {
        assert.ok(example, 'no js example in web/README.md');
        compile(join(project, `tsconfig-${Object.keys(lib).length}`), ['../example.mjs'],
                { allowJs: true, checkJs: true, types: ['node'], ...lib });
    });
}

test('the README\'s example runs and gets the file back', { timeout: 30000 }, () => {
    const file = randomBytes(300000, 31);
    writeFileSync(join(project, 'report.pdf'), file);
    const said = execFileSync(process.execPath, ['example.mjs'], { cwd: project,
                                                                   encoding: 'utf8',
                                                                   timeout: 20000 });
    assert.equal(said, 'ok\n');
    assert.deepEqual(new Uint8Array(readFileSync(join(project, 'report-copy.pdf'))), file);
});
