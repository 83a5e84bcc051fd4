// The package as a user gets it: packed, installed from the tarball into an
// empty project, imported by name. TEPSAL_TARBALL names a tarball already packed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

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

test('installs from its tarball into an empty project and converts', { timeout: 120000 }, () => {
    const work = mkdtempSync(join(tmpdir(), 'tepsal-pack-'));
    try {
        let tarball = process.env.TEPSAL_TARBALL;
        if (!tarball) {
            npm(['pack', '--pack-destination', work, '--silent'], webDir);
            tarball = join(work, readdirSync(work).find((name) => name.endsWith('.tgz')));
        }
        const listed = execFileSync('tar', ['tzf', tarball], { encoding: 'utf8' }).split('\n');
        for (const file of ['tepsal.js', 'tepsal.d.ts', 'dist/core.mjs', 'dist/wasm.js',
                            'dist/tepsal.html', 'package.json']) {
            assert.ok(listed.includes(`package/${file}`), `${file} is not in the tarball`);
        }
        assert.ok(!listed.some((name) => name.includes('/test/')), 'the tests are packed');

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
