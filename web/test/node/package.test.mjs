// The package as a user gets it: packed, installed from the tarball into an
// empty project, imported by name. TEPSAL_TARBALL names a tarball already packed.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync,
         writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { version } from '../../tepsal.js';
import { topDir, webDir } from '../support/native.mjs';

const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', timeout: 60000 });

test('one version: the project, the library and the package', () => {
    const project = /project\([A-Za-z_]+ VERSION ([0-9.]+)/.exec(
        readFileSync(join(topDir, 'CMakeLists.txt'), 'utf8'));
    assert.ok(project, 'no VERSION in CMakeLists.txt');
    const pkg = JSON.parse(readFileSync(join(webDir, 'package.json'), 'utf8'));
    assert.equal(pkg.version, project[1]);
    assert.equal(version, project[1]);
});

// What the tarball holds: no tests, no build tools.
const packed = ['LICENSE', 'README.md', 'package.json', 'tepsal.js', 'tepsal.d.ts', 'dist/core.mjs',
                'dist/wasm.js', 'dist/tepsal.html'];

test('installs from its tarball into an empty project and converts', { timeout: 120000 }, () => {
    const work = mkdtempSync(join(tmpdir(), 'tepsal-pack-'));
    try {
        let tarball = process.env.TEPSAL_TARBALL;
        if (!tarball) {
            npm(['pack', '--pack-destination', work, '--silent'], webDir);
            tarball = join(work, readdirSync(work).find((name) => name.endsWith('.tgz')));
        }
        const listed = execFileSync('tar', ['tzf', tarball], { encoding: 'utf8' }).split('\n');
        assert.deepEqual(listed.filter((name) => name !== '').sort(),
                         packed.map((file) => `package/${file}`).sort());
        const unpacked = (file) => execFileSync('tar', ['xzfO', tarball, `package/${file}`],
                                                { encoding: 'utf8' });
        assert.equal(unpacked('LICENSE'), readFileSync(join(topDir, 'LICENSE'), 'utf8'));
        const manifest = JSON.parse(unpacked('package.json'));
        assert.ok(manifest.keywords.includes('six-bit'), 'no keywords');

        const project = join(work, 'project');
        execFileSync('mkdir', [project]);
        writeFileSync(join(project, 'package.json'), '{"name": "user", "private": true}\n');
        npm(['install', '--offline', '--no-audit', '--no-fund', '--silent', tarball], project);
        writeFileSync(join(project, 'use.mjs'), `
import { encode, decode, version } from 'tepsal';
const text = encode(new TextEncoder().encode('abc'));
const back = decode(new TextDecoder().decode(text));
console.log(JSON.stringify([version, new TextDecoder().decode(text), back.status,
                            new TextDecoder().decode(back.bytes)]));
`);
        const said = execFileSync(process.execPath, ['use.mjs'], { cwd: project, encoding: 'utf8',
                                                                  timeout: 30000 });
        assert.deepEqual(JSON.parse(said), [version, 'ABC5\n\n "K@\n', 'ok', 'abc']);
    } finally {
        rmSync(work, { recursive: true, force: true });
    }
});

// npm pack in a fresh checkout, before any build: the package builds its module
// where emscripten is installed, and refuses, naming the build, where it is not.
describe('npm pack before the module is built', { timeout: 180000 }, () => {
    let work, tree;
    before(() => {
        work = mkdtempSync(join(tmpdir(), 'tepsal-fresh-'));
        tree = join(work, 'tree');
        const leftOut = new Set(['node_modules', 'dist', 'test-output', 'LICENSE']);
        const fresh = (from) => !leftOut.has(basename(from)) && !from.endsWith('.tgz');
        for (const part of ['CMakeLists.txt', 'LICENSE', 'converter/lib']) {
            cpSync(join(topDir, part), join(tree, part), { recursive: true });
        }
        cpSync(webDir, join(tree, 'web'), {
            recursive: true,
            filter: (from) => from === webDir || fresh(from),
        });
    });
    after(() => rmSync(work, { recursive: true, force: true }));
    const pack = (env) => spawnSync('npm', ['pack', '--pack-destination', work, '--silent'],
                                    { cwd: join(tree, 'web'), encoding: 'utf8', env,
                                      timeout: 150000 });
    const tarballs = () => readdirSync(work).filter((name) => name.endsWith('.tgz'));

    test('without emscripten it fails and names the build command', () => {
        // node, npm and a shell, but no emcmake.
        const bin = join(work, 'bin');
        mkdirSync(bin);
        for (const tool of ['node', 'npm', 'sh']) {
            const found = execFileSync('sh', ['-c', `command -v ${tool}`], { encoding: 'utf8' });
            symlinkSync(found.trim(), join(bin, tool));
        }
        const run = pack({ ...process.env, PATH: bin });
        assert.notEqual(run.status, 0, run.stdout + run.stderr);
        assert.match(run.stderr, /emcmake cmake -S web -B build-web && cmake --build build-web/);
        assert.deepEqual(tarballs(), []);
    });

    test('with emscripten it builds the module, which the tarball then holds', () => {
        const run = pack(process.env);
        assert.equal(run.status, 0, run.stderr);
        // Only the tarball's name on standard output, as scripts read it.
        assert.deepEqual(run.stdout.trim().split('\n'), tarballs());
        const listed = execFileSync('tar', ['tzf', join(work, tarballs()[0])],
                                    { encoding: 'utf8' }).split('\n');
        assert.deepEqual(listed.filter((name) => name !== '').sort(),
                         packed.map((file) => `package/${file}`).sort());
    });
});
