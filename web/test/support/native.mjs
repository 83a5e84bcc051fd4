// The native tepsal, to hold the package to the same bytes. TEPSAL names it;
// without it the tests take build/tepsal at the top of the checkout.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const topDir = resolve(webDir, '..');

export const tepsal = process.env.TEPSAL || join(topDir, 'build', 'tepsal');
if (!existsSync(tepsal)) {
    throw new Error(`no native tepsal at ${tepsal}: build it with cmake, or set TEPSAL`);
}

const work = mkdtempSync(join(tmpdir(), 'tepsal-web-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
let serial = 0;

// Runs `tepsal mode` on input; gives the output file's bytes, the status and what it said.
export function native(mode, input) {
    const n = serial++;
    const from = join(work, `in${n}`);
    const to = join(work, `out${n}`);
    writeFileSync(from, input);
    const run = spawnSync(tepsal, [mode, from, to], { encoding: 'latin1', timeout: 30000 });
    if (run.error) throw run.error;
    const output = existsSync(to) ? new Uint8Array(readFileSync(to)) : null;
    rmSync(from);
    rmSync(to, { force: true });
    return { output, status: run.status, said: run.stdout + run.stderr };
}

// The texts `tepsal -s` writes for each of the inputs.
export function nativeTexts(inputs) {
    return inputs.map((bytes) => {
        const run = native('-s', bytes);
        if (run.status !== 0) throw new Error(`tepsal -s failed: ${run.said}`);
        return run.output;
    });
}

// The same pseudo-random bytes on every run.
export function randomBytes(n, seed = 1) {
    const bytes = new Uint8Array(n);
    let x = seed >>> 0 || 1;
    for (let i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >>> 17;
        x ^= x << 5;
        bytes[i] = x >>> 0 & 0xff;
    }
    return bytes;
}

export async function collect(readable) {
    const parts = [];
    let length = 0;
    for await (const part of readable) {
        parts.push(part);
        length += part.length;
    }
    const all = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
        all.set(part, at);
        at += part.length;
    }
    return all;
}

// Writes the chunks into a TransformStream and gives everything its readable side yields.
export async function through(stream, chunks) {
    const writing = (async () => {
        const writer = stream.writable.getWriter();
        for (const chunk of chunks) await writer.write(chunk);
        await writer.close();
    })();
    const [out] = await Promise.all([collect(stream.readable), writing]);
    return out;
}

export const ascii = (text) => new TextEncoder().encode(text);
