// Speed of the package against the native tepsal, on the same 64 MiB of random
// bytes in one run: in Node through encode/decode and the streaming classes, beside
// Node's Buffer base64, and in headless Chromium through the streaming classes.
// The native figures are whole runs of `tepsal -s`/`-b` to /dev/null, with
// TEPSAL_KERNEL=scalar and with its best. The module is also timed alone, through
// its C API with its output dropped, with its default (SIMD) kernels and with
// TEPSAL_SCALAR.
//
//   TEPSAL=build/tepsal node web/bench/bench.mjs [MIB] [ROUNDS]
// Prints medians of ROUNDS (default 7), alternating the contenders each round.
import { spawnSync } from 'node:child_process';
import { randomFillSync } from 'node:crypto';
import { readFileSync, rmSync, writeFileSync, mkdtempSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';

import createCore from '../dist/core.mjs';
import wasmBase64 from '../dist/wasm.js';
import { decode, DecoderStream, encode, EncoderStream } from '../tepsal.js';
import { launch } from '../test/support/browser.mjs';
import { tepsal, webDir } from '../test/support/native.mjs';

const mib = Number(process.argv[2] || 64);
const rounds = Number(process.argv[3] || 7);
const size = mib << 20;

const work = mkdtempSync(join(tmpdir(), 'tepsal-bench-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const data = new Uint8Array(size);
for (let at = 0; at < size; at += 1 << 16) randomFillSync(data.subarray(at, at + (1 << 16)));
const dataPath = join(work, 'data');
const textPath = join(work, 'text');
writeFileSync(dataPath, data);
if (spawnSync(tepsal, ['-s', dataPath, textPath]).status !== 0) throw new Error('tepsal -s failed');
const text = new Uint8Array(readFileSync(textPath));

const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;
function timed(f) {
    const start = process.hrtime.bigint();
    f();
    return seconds(start);
}
async function timedAsync(f) {
    const start = process.hrtime.bigint();
    await f();
    return seconds(start);
}

function nativeRun(mode, input, kernel) {
    const env = { ...process.env };
    if (kernel) env.TEPSAL_KERNEL = kernel;
    else delete env.TEPSAL_KERNEL;
    return timed(() => {
        const run = spawnSync(tepsal, [mode, input, '/dev/null'], { env });
        if (run.status !== 0) throw new Error(`tepsal ${mode} failed: ${run.stderr}`);
    });
}

// Streams the bytes through in 64 KiB chunks, as File.stream() gives them, and drops the output.
async function throughStream(stream, bytes) {
    const writing = (async () => {
        const writer = stream.writable.getWriter();
        for (let at = 0; at < bytes.length; at += 1 << 16) {
            await writer.write(bytes.subarray(at, at + (1 << 16)));
        }
        await writer.close();
    })();
    let n = 0;
    for await (const part of stream.readable) n += part.length;
    await writing;
    return n;
}

// The module's own calls over the whole input, a buffer at a time; nothing is copied out.
const core = await createCore({ wasmBinary: Buffer.from(wasmBase64, 'base64') });
const [statePtr, inPtr, inSize, outPtr, countsPtr] = [core._tepsal_web_state(),
    core._tepsal_web_in(), core._tepsal_web_in_size(), core._tepsal_web_out(),
    core._tepsal_web_counts()];
function moduleRun(encoding, flags) {
    const input = encoding ? data : text;
    return timed(() => {
        if (encoding) core._tepsal_encode_init(statePtr, flags);
        else core._tepsal_decode_init(statePtr, flags);
        for (let at = 0; at < input.length; at += inSize) {
            const piece = input.subarray(at, at + inSize);
            core.HEAPU8.set(piece, inPtr);
            if (encoding) core._tepsal_encode(statePtr, inPtr, piece.length, outPtr);
            else core._tepsal_decode(statePtr, inPtr, piece.length, outPtr, countsPtr,
                                     countsPtr + 4);
        }
        if (encoding) core._tepsal_encode_final(statePtr, outPtr);
        else if (core._tepsal_decode_final(statePtr) !== 1) throw new Error('decoding failed');
    });
}
const SCALAR = 2;

const buffer = Buffer.from(data.buffer, data.byteOffset, data.length);
const base64 = buffer.toString('base64');

const contenders = {
    'native -s, scalar': () => nativeRun('-s', dataPath, 'scalar'),
    'native -b, scalar': () => nativeRun('-b', textPath, 'scalar'),
    'native -s, best kernels': () => nativeRun('-s', dataPath, null),
    'native -b, best kernels': () => nativeRun('-b', textPath, null),
    'module encode, default kernels': () => moduleRun(true, 0),
    'module encode, TEPSAL_SCALAR': () => moduleRun(true, SCALAR),
    'module decode, default kernels': () => moduleRun(false, 0),
    'module decode, TEPSAL_SCALAR': () => moduleRun(false, SCALAR),
    'package encode()': () => timed(() => encode(data)),
    'package decode()': () => timed(() => {
        if (decode(text).status !== 'ok') throw new Error('decode failed');
    }),
    'Node EncoderStream': () => timedAsync(() => throughStream(new EncoderStream(), data)),
    'Node DecoderStream': () => timedAsync(() => throughStream(new DecoderStream(), text)),
    'Buffer base64 encode': () => timed(() => buffer.toString('base64')),
    'Buffer base64 decode': () => timed(() => Buffer.from(base64, 'base64')),
};

const times = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
for (let round = 0; round < rounds; round++) {
    for (const [name, run] of Object.entries(contenders)) times[name].push(await run());
}

// The page: the package served from 127.0.0.1 to Chromium, the same bytes in a
// Blob, streamed through the classes as the page streams a File.
const types = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.html': 'text/html' };
const benchPage = `<!doctype html><meta charset="utf-8">
<script type="module">
import { EncoderStream, DecoderStream } from '/tepsal.js';
async function drain(readable) {
    let n = 0;
    const reader = readable.getReader();
    for (;;) {
        const { done, value } = await reader.read();
        if (done) return n;
        n += value.length;
    }
}
// Feeds the Blob as the page feeds a File: read into one buffer, written on.
async function feed(blob, writable) {
    const reader = blob.stream().getReader({ mode: 'byob' });
    const writer = writable.getWriter();
    let buffer = new ArrayBuffer(1 << 20);
    for (;;) {
        const { done, value } = await reader.read(new Uint8Array(buffer));
        if (done) break;
        await writer.write(value);
        buffer = value.buffer;
    }
    await writer.close();
}
// No conversion, only a fresh output chunk of the text's size for each chunk in:
// what the streams cost without the codec.
const copying = () => new TransformStream({
    transform(chunk, controller) {
        const out = new Uint8Array(Math.ceil(chunk.length * 4 / 3 * 65 / 64));
        out.set(chunk);
        controller.enqueue(out);
    },
});
window.run = async (which, blob) => {
    const start = performance.now();
    if (which === 'read') {
        await drain(blob.stream());
    } else {
        const stream = which === 'encode' ? new EncoderStream()
            : which === 'decode' ? new DecoderStream() : copying();
        await Promise.all([feed(blob, stream.writable), drain(stream.readable)]);
    }
    return (performance.now() - start) / 1000;
};
window.ready = true;
</script>`;
const server = createServer((request, response) => {
    if (request.url === '/bench.html') {
        response.writeHead(200, { 'Content-Type': 'text/html' }).end(benchPage);
        return;
    }
    if (request.url === '/data') return response.writeHead(200).end(data);
    if (request.url === '/text') return response.writeHead(200).end(text);
    const path = join(webDir, request.url.replace(/^\/+/, ''));
    if (!path.startsWith(webDir) || !/^\/(tepsal\.js|dist\/[a-z]+\.m?js)$/.test(request.url)) {
        return response.writeHead(404).end();
    }
    response.writeHead(200, { 'Content-Type': types[extname(path)] }).end(readFileSync(path));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
// CHROMIUM_FLAGS adds flags, such as --js-flags=--no-liftoff to see V8's top tier alone.
const browser = await launch((process.env.CHROMIUM_FLAGS || '').split(' ').filter(Boolean));
try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/bench.html`);
    await page.waitForFunction(() => window.ready === true);
    await page.evaluate(async () => {
        window.blobs = {
            encode: await (await fetch('/data')).blob(),
            decode: await (await fetch('/text')).blob(),
        };
    });
    const pageRuns = {
        'page EncoderStream': ['encode', 'encode'],
        'page DecoderStream': ['decode', 'decode'],
        'page, reading the bytes\' Blob alone': ['read', 'encode'],
        'page, reading the text\'s Blob alone (decode)': ['read', 'decode'],
        'page, the bytes through a stream that only copies': ['copy', 'encode'],
    };
    for (const name of Object.keys(pageRuns)) times[name] = [];
    for (let round = 0; round < rounds; round++) {
        for (const [name, [which, blob]] of Object.entries(pageRuns)) {
            times[name].push(await page.evaluate(([w, b]) => window.run(w, window.blobs[b]),
                                                 [which, blob]));
        }
    }
} finally {
    await browser.close();
    server.close();
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const scalar = { s: median(times['native -s, scalar']), b: median(times['native -b, scalar']) };
console.log(`${mib} MiB of random bytes, ${text.length} bytes of text; medians of ${rounds}`);
console.log('| run | seconds | MiB/s of input | against native scalar |');
console.log('|---|---|---|---|');
for (const [name, list] of Object.entries(times)) {
    const t = median(list);
    const decoding = /-b|decode|Decoder/.test(name);
    const ratio = t / (decoding ? scalar.b : scalar.s);
    const rate = (decoding ? text.length : size) / 2 ** 20 / t;
    console.log(`| ${name} | ${t.toFixed(3)} | ${rate.toFixed(0)} | ${ratio.toFixed(2)} |`);
}
