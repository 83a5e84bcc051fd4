// The module's vector kernels against its scalar ones (TEPSAL_SCALAR), through
// the exported C API: the same text, bytes, statuses, counts and sums for every
// input and every way of cutting it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import createCore from '../../dist/core.mjs';
import wasmBase64 from '../../dist/wasm.js';
import { randomBytes } from '../support/native.mjs';

const CRLF = 1, SCALAR = 2, MORE = 0;

const core = await createCore({ wasmBinary: Buffer.from(wasmBase64, 'base64') });
const heap = core.HEAPU8;
const state = core._tepsal_web_state();
const inPtr = core._tepsal_web_in();
const inSize = core._tepsal_web_in_size();
const outPtr = core._tepsal_web_out();
const counts = core._tepsal_web_counts();

function cString(at) {
    let end = at;
    while (heap[end] !== 0) end++;
    return new TextDecoder().decode(heap.subarray(at, end));
}

// src cut at the given points (ascending), each piece at most the input buffer.
function pieces(src, cuts) {
    const out = [];
    let from = 0;
    for (const at of [...cuts, src.length]) {
        for (; at - from > inSize; from += inSize) out.push(src.subarray(from, from + inSize));
        out.push(src.subarray(from, at));
        from = at;
    }
    return out;
}

const join = (parts) => new Uint8Array(Buffer.concat(parts));

function encodeWith(flags, bytes, cuts) {
    core._tepsal_encode_init(state, flags);
    const parts = [];
    for (const piece of pieces(bytes, cuts)) {
        heap.set(piece, inPtr);
        const n = core._tepsal_encode(state, inPtr, piece.length, outPtr);
        parts.push(heap.slice(outPtr, outPtr + n));
    }
    const n = core._tepsal_encode_final(state, outPtr);
    parts.push(heap.slice(outPtr, outPtr + n));
    return { text: join(parts), sum: core._tepsal_sum(state) >>> 0 };
}

// Every call's status and counts, the bytes, the final status and both sums.
function decodeWith(flags, text, cuts) {
    core._tepsal_decode_init(state, flags);
    const parts = [], calls = [];
    for (const piece of pieces(text, cuts)) {
        heap.set(piece, inPtr);
        const status = core._tepsal_decode(state, inPtr, piece.length, outPtr, counts, counts + 4);
        const used = core.HEAPU32[counts >> 2], written = core.HEAPU32[(counts >> 2) + 1];
        calls.push([status, used, written]);
        parts.push(heap.slice(outPtr, outPtr + written));
    }
    const last = calls.length > 0 ? calls[calls.length - 1][0] : MORE;
    const status = last === MORE ? core._tepsal_decode_final(state) : last;
    const received = status === MORE || status === 3 ? null : core._tepsal_received_sum(state);
    return { bytes: join(parts), calls, status, sum: core._tepsal_sum(state) >>> 0, received };
}

// A small generator of its own, so that a failure names a seed that repeats it.
function rng(seed) {
    let x = seed >>> 0 || 1;
    return (n) => {
        x ^= x << 13;
        x ^= x >>> 17;
        x ^= x << 5;
        return (x >>> 0) % n;
    };
}

function randomCuts(random, length, count) {
    const cuts = Array.from({ length: count }, () => random(length + 1));
    return cuts.sort((a, b) => a - b);
}

function sameEncoding(bytes, cuts, what) {
    for (const crlf of [0, CRLF]) {
        const vector = encodeWith(crlf, bytes, cuts);
        const scalar = encodeWith(crlf | SCALAR, bytes, cuts);
        assert.deepEqual(vector, scalar, `${what}${crlf ? ', CR LF' : ''}`);
    }
}

function sameDecoding(text, cuts, what) {
    assert.deepEqual(decodeWith(0, text, cuts), decodeWith(SCALAR, text, cuts), what);
}

// Characters that stop a vector run: outside the alphabet, the absent marker,
// line ends where none belongs, ^Z, and the alphabet's edges beside them.
const junk = [0x00, 0x09, 0x0a, 0x0d, 0x1a, 0x1f, 0x20, 0x5f, 0x60, 0x61, 0x7f, 0x80, 0x9f, 0xa0,
              0xc0, 0xdf, 0xe0, 0xff];

function damaged(random, text) {
    const t = Array.from(text);
    const edits = 1 + random(6);
    for (let e = 0; e < edits && t.length > 0; e++) {
        const at = random(t.length);
        const c = junk[random(junk.length)];
        const how = random(3);
        if (how === 0) t[at] = c;
        else if (how === 1) t.splice(at, 0, c);
        else t.splice(at, 1);
    }
    return new Uint8Array(t);
}

describe('the default kernels against the scalar ones', { timeout: 20000 }, () => {
    test('the module runs the vector kernels by default', () => {
        assert.equal(cString(core._tepsal_web_kernels()), 'simd128');
    });

    test('encoding: sizes 0 to 200 cut at every point, and longer inputs cut at random',
         () => {
        for (let n = 0; n <= 200; n++) {
            const bytes = randomBytes(n, 1000 + n);
            sameEncoding(bytes, [], `size ${n}`);
            for (let cut = 0; cut <= n; cut++) {
                sameEncoding(bytes, [cut], `size ${n} cut at ${cut}`);
            }
        }
        const random = rng(11);
        const fills = [['0xFF', 0xff], ['zeros', 0]];
        for (const size of [4800, 65536 + 47, 3 * 65536 + 1000]) {
            for (let round = 0; round < 8; round++) {
                const bytes = randomBytes(size, size + round);
                sameEncoding(bytes, randomCuts(random, size, round), `size ${size} round ${round}`);
            }
            for (const [name, value] of fills) {
                sameEncoding(new Uint8Array(size).fill(value), [], `${name}, size ${size}`);
            }
        }
    });

    test('decoding: every text of sizes 0 to 200, LF and CR LF, cut at every point', () => {
        for (let n = 0; n <= 200; n++) {
            const bytes = randomBytes(n, 2000 + n);
            for (const crlf of [0, CRLF]) {
                const { text } = encodeWith(crlf | SCALAR, bytes, []);
                for (let cut = 0; cut <= text.length; cut++) {
                    sameDecoding(text, [cut], `size ${n}${crlf ? ' CR LF' : ''} cut at ${cut}`);
                }
            }
        }
    });

    test('decoding: texts with junk, lost and extra characters, cut and truncated', () => {
        for (let seed = 1; seed <= 400; seed++) {
            const random = rng(seed);
            const size = random(4) === 0 ? random(70000) : random(2000);
            const { text } = encodeWith(random(2) ? CRLF | SCALAR : SCALAR,
                                        randomBytes(size, seed), []);
            const bad = damaged(random, text);
            const cuts = randomCuts(random, bad.length, random(5));
            sameDecoding(bad, cuts, `seed ${seed}`);
            sameDecoding(bad.subarray(0, random(bad.length + 1)), cuts.slice(0, 1),
                         `seed ${seed}, truncated`);
        }
    });

    test('decoding: random bytes and random alphabet characters as text', () => {
        for (let seed = 1; seed <= 100; seed++) {
            const random = rng(5000 + seed);
            const size = random(5000);
            const raw = randomBytes(size, 5000 + seed);
            const cuts = randomCuts(random, size, random(4));
            sameDecoding(raw, cuts, `random bytes, seed ${seed}`);
            // Mostly 0x20..0x5F, in lines of 64 with now and then a character beside them.
            const chars = raw.map((b, i) => (i % 65 === 64 ? 0x0a
                : b < 4 ? junk[b * 4 + (i & 3)] : 0x20 + (b & 0x3f)));
            sameDecoding(chars, cuts, `alphabet lines, seed ${seed}`);
        }
    });
});

describe('the checksum in both sets against the byte-at-a-time rule', { timeout: 60000 }, () => {
    const chain = (bytes) => {
        let c = 0;
        for (const b of bytes) c = ((((c << 1) & 0xffffff) | (c >>> 23)) + b) & 0xffffff;
        return c;
    };
    // Each led by one byte: 253 brings the state to where the densest
    // repeating carries (0x05, fourteen 0x01, 0xFF) start.
    const kinds = {
        random: (random, n) => randomBytes(n, n),
        text: (random, n) => Uint8Array.from({ length: n }, () => 0x20 + random(95)),
        zeros: (random, n) => new Uint8Array(n),
        '0xFF': (random, n) => new Uint8Array(n).fill(0xff),
        'a carry every 16 bytes': (random, n) => Uint8Array.from(
            { length: n }, (_, i) => i === 0 ? 253 : (i - 1) % 16 === 0 ? 5 : (i - 1) % 16 === 15
                ? 0xff : 1),
        'runs of random values': (random, n) => {
            const v = new Uint8Array(n);
            for (let i = 0; i < n;) {
                const len = 1 + random(random(2) ? 3000 : 40);
                v.fill(random(3) === 0 ? 0xff : random(256), i, i + len);
                i += len;
            }
            return v;
        },
    };
    test('every kind, at lengths beside the chunks and blocks, cut at random', () => {
        const random = rng(29);
        for (const [name, make] of Object.entries(kinds)) {
            for (const n of [0, 95, 97, 767, 768, 769, 1537, 7679, 12289, 70001, 300007]) {
                const bytes = make(random, n);
                const want = chain(bytes);
                const cuts = randomCuts(random, n, random(4));
                for (const flags of [0, SCALAR]) {
                    assert.equal(encodeWith(flags, bytes, cuts).sum, want,
                                 `${name}, ${n} bytes${flags ? ', scalar' : ''}`);
                }
            }
        }
    });
});
