// The package against the native tepsal: the same text, the same bytes back,
// the same verdict on a damaged or truncated text, however the input is cut.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, test } from 'node:test';

import { decode, DecoderStream, encode, EncoderStream } from '../../tepsal.js';
import { ascii, collect, native, nativeTexts, randomBytes, through } from '../support/native.mjs';

const crlfOf = (text) => ascii(new TextDecoder('latin1').decode(text).replaceAll('\n', '\r\n'));

// The sums in tepsal's own message.
function nativeSums(said) {
    const m = /Checksums don't match\. {2}Mine: ([0-9A-F]+) {3}Received: ([0-9A-F]+)\n/.exec(said);
    assert.ok(m, `tepsal said: ${JSON.stringify(said)}`);
    return { computed: parseInt(m[1], 16), received: parseInt(m[2], 16) };
}

describe('sizes 0 to 200, cut at every point', { timeout: 120000 }, () => {
    const inputs = Array.from({ length: 201 }, (_, n) => randomBytes(n, n + 1));
    const texts = nativeTexts(inputs);

    test('encode and EncoderStream give the text tepsal -s writes', async () => {
        for (const [n, bytes] of inputs.entries()) {
            assert.deepEqual(encode(bytes), texts[n], `size ${n}`);
            for (let cut = 0; cut <= n; cut++) {
                const chunks = [bytes.subarray(0, cut), bytes.subarray(cut)];
                assert.deepEqual(await through(new EncoderStream(), chunks), texts[n],
                                 `size ${n} cut at ${cut}`);
            }
        }
    });

    test('decode and DecoderStream give the bytes tepsal -b writes', async () => {
        for (const [n, text] of texts.entries()) {
            const back = native('-b', text);
            assert.equal(back.status, 0, back.said);
            assert.deepEqual(back.output, inputs[n]);
            assert.deepEqual(decode(text).bytes, back.output, `size ${n}`);
            for (let cut = 0; cut <= text.length; cut++) {
                const stream = new DecoderStream();
                const bytes = await through(stream, [text.subarray(0, cut), text.subarray(cut)]);
                assert.deepEqual(bytes, back.output, `size ${n} cut at ${cut}`);
                const { status, computed, received } = await stream.result;
                assert.equal(status, 'ok');
                assert.equal(computed, received);
            }
        }
    });
});

describe('a megabyte', { timeout: 60000 }, () => {
    const cases = [
        ['random', randomBytes(1 << 20, 7)],
        ['0xFF', new Uint8Array(1 << 20).fill(0xff)],
        ['zeros', new Uint8Array(1 << 20)],
    ];
    for (const [name, bytes] of cases) {
        test(`${name}: both ways as tepsal, and CR LF text as tepsal reads it`, () => {
            const [text] = nativeTexts([bytes]);
            assert.deepEqual(encode(bytes), text);
            const back = decode(text);
            assert.equal(back.status, 'ok');
            assert.deepEqual(back.bytes, bytes);

            const crlf = encode(bytes, { crlf: true });
            assert.deepEqual(crlf, crlfOf(text));
            assert.deepEqual(decode(crlf).bytes, bytes);
            const viaNative = native('-b', crlf);
            assert.equal(viaNative.status, 0, viaNative.said);
            assert.deepEqual(viaNative.output, bytes);
        });
    }
});

describe('damage', { timeout: 30000 }, () => {
    const bytes = randomBytes(1000, 3);
    const [text] = nativeTexts([bytes]);

    test('a changed character gives a mismatch with tepsal\'s two sums', async () => {
        for (const at of [0, 5, 70, text.length - 3]) {
            const damaged = text.slice();
            damaged[at] = damaged[at] === 0x41 ? 0x42 : 0x41;
            const said = native('-b', damaged);
            assert.equal(said.status, 1);
            const sums = nativeSums(said.said);
            const got = decode(damaged);
            assert.equal(got.status, 'mismatch', `changed at ${at}`);
            assert.equal(got.computed, sums.computed);
            assert.equal(got.received, sums.received);
            assert.deepEqual(got.bytes, said.output);
            const stream = new DecoderStream();
            assert.deepEqual(await through(stream, [damaged]), said.output);
            assert.deepEqual(await stream.result, { status: 'mismatch', ...sums });
        }
    });

    test('a text cut short is truncated and keeps the bytes tepsal -b keeps', async () => {
        const tail = text.lastIndexOf(0x0a, text.length - 2);
        // Inside a data group, at a line end, before the tail, inside the checksum group.
        for (const length of [0, 3, 65, 66, 130, tail - 1, tail + 1, text.length - 2]) {
            const cut = text.subarray(0, length);
            const said = native('-b', cut);
            assert.equal(said.status, 1);
            assert.match(said.said, / is truncated: the six-bit text ends before its checksum\n/);
            const got = decode(cut);
            assert.equal(got.status, 'truncated', `cut at ${length}`);
            assert.equal(got.received, null);
            assert.deepEqual(got.bytes, said.output, `cut at ${length}`);
            const stream = new DecoderStream();
            assert.deepEqual(await through(stream, [cut]), said.output);
            assert.equal((await stream.result).status, 'truncated');
        }
    });

    test('tepsal\'s own damaged cases: sums of "abc" and an empty text', () => {
        assert.deepEqual(decode('ABC5\n\n    \n'),
                         { bytes: ascii('abc'), status: 'mismatch', computed: 0x2ab, received: 0 });
        assert.deepEqual(decode(''),
                         { bytes: new Uint8Array(0), status: 'truncated', computed: 0,
                           received: null });
    });
});

describe('streams in uneven chunks', { timeout: 60000 }, () => {
    const bytes = randomBytes(300000, 11);
    const [text] = nativeTexts([bytes]);
    const sizes = [1, 0, 7, 65536 + 3, 2, 100000, 47, 48, 49, 131072];
    const cutUp = (all) => {
        const chunks = [];
        for (let at = 0, i = 0; at < all.length; i++) {
            const n = sizes[i % sizes.length];
            chunks.push(all.subarray(at, at + n));
            at += n;
        }
        return chunks;
    };

    test('EncoderStream, with and without CR LF', async () => {
        assert.deepEqual(await through(new EncoderStream(), cutUp(bytes)), text);
        assert.deepEqual(await through(new EncoderStream({ crlf: true }), cutUp(bytes)),
                         crlfOf(text));
    });

    test('DecoderStream from bytes and from strings, two streams taking turns', async () => {
        const latin1 = new TextDecoder('latin1');
        const a = new DecoderStream();
        const b = new DecoderStream();
        const outA = through(a, cutUp(text));
        const outB = through(b, cutUp(crlfOf(text)).map((chunk) => latin1.decode(chunk)));
        assert.deepEqual(await outA, bytes);
        assert.deepEqual(await outB, bytes);
        assert.equal((await a.result).status, 'ok');
        assert.equal((await b.result).status, 'ok');
    });

    test('a string is read as its UTF-8 form, a pair split between chunks too', async () => {
        // A text damaged by characters outside ASCII, as a mail program might.
        const damaged = 'ABC5\u00e9\u{1F600}ABC5\n\n "K@\n';
        const said = native('-b', ascii(damaged));
        const { bytes: whole, ...verdict } = decode(ascii(damaged));
        assert.deepEqual(whole, said.output);
        for (let cut = 0; cut <= damaged.length; cut++) {
            const stream = new DecoderStream();
            const got = await through(stream, [damaged.slice(0, cut), damaged.slice(cut)]);
            assert.deepEqual(got, said.output, `cut at ${cut}`);
            assert.deepEqual(await stream.result, verdict);
        }
        assert.deepEqual(decode(damaged).bytes, said.output);
    });

    test('a surrogate held at a string\'s end comes before the bytes after it', async () => {
        // As TextEncoder would write the lone half: EF BF BD, then the bytes.
        const body = 'ABC5\n\n "K@\n';
        for (const [first, rest] of [['\ud83d', body], ['AB\ud83d', body.slice(2)],
                                     ['ABC5\n\ud800', body.slice(5)]]) {
            const whole = new Uint8Array([...ascii(first), ...ascii(rest)]);
            const said = native('-b', whole);
            const { bytes: once, ...verdict } = decode(first + rest);
            assert.deepEqual(once, said.output);
            assert.notEqual(verdict.status, 'ok');
            for (const chunks of [[first, ascii(rest)], [first, new Uint8Array(0), ascii(rest)]]) {
                const stream = new DecoderStream();
                const got = await through(stream, chunks);
                assert.deepEqual(got, said.output, JSON.stringify(first));
                assert.deepEqual(await stream.result, verdict, JSON.stringify(first));
            }
        }
    });
});

describe('the chunks a stream gives are the reader\'s own', { timeout: 60000 }, () => {
    // Kept as given and looked at only after other conversions have run, which
    // would overwrite any chunk that were a view of the module's memory.
    const keep = async (stream, chunks) => {
        const kept = [];
        const sink = new WritableStream({ write: (chunk) => { kept.push(chunk); } });
        const writing = (async () => {
            const writer = stream.writable.getWriter();
            for (const chunk of chunks) await writer.write(chunk);
            await writer.close();
        })();
        await Promise.all([stream.readable.pipeTo(sink), writing]);
        return kept;
    };
    const joined = (chunks) => {
        const all = new Uint8Array(chunks.reduce((n, chunk) => n + chunk.length, 0));
        chunks.reduce((at, chunk) => (all.set(chunk, at), at + chunk.length), 0);
        return all;
    };

    test('every stream\'s chunks, read after the other conversions', async () => {
        const inputs = [1, 2, 3, 47, 1000, 70000].map((n) => randomBytes(n, n));
        const texts = nativeTexts(inputs);
        // Its last group is in only at the end, when the held surrogate goes in.
        const held = native('-b', ascii('ABC\ud800')).output;
        const runs = [['a surrogate held to the end', held,
                       await keep(new DecoderStream(), ['AB', 'C\ud800'])]];
        for (const [i, bytes] of inputs.entries()) {
            const pieces = [bytes.subarray(0, 1), bytes.subarray(1)];
            const cut = [texts[i].subarray(0, 5), texts[i].subarray(5)];
            runs.push([`encoded ${bytes.length}`, texts[i],
                       await keep(new EncoderStream(), pieces)],
                      [`decoded ${bytes.length}`, bytes, await keep(new DecoderStream(), cut)]);
            // And the functions, which share the module's buffers too.
            encode(randomBytes(3000, 99));
            decode(texts[(i + 1) % texts.length]);
        }
        for (const [name, expected, chunks] of runs) {
            assert.deepEqual(joined(chunks), expected, name);
        }
    });

    test('one write of over 16 x 64 KiB, each way', async () => {
        const bytes = randomBytes(16 * 65536 * 3 + 100001, 17);
        const [text] = nativeTexts([bytes]);
        for (const [name, stream, input, expected] of [
            ['EncoderStream', new EncoderStream(), bytes, text],
            ['DecoderStream', new DecoderStream(), text, bytes],
        ]) {
            const chunks = await keep(stream, [input]);
            assert.deepEqual(joined(chunks), expected, name);
            // Out in pieces, not as one chunk the size of the write.
            assert.ok(chunks.length > 1, `${name}: ${chunks.length} chunk`);
            assert.ok(chunks.every((chunk) => chunk.length < expected.length / 2), name);
        }
    });
});

describe('a stream that fails', { timeout: 30000 }, () => {
    const [text] = nativeTexts([randomBytes(5000, 13)]);
    // The result within a second: it must not wait for an end that never comes.
    const settled = (promise) => Promise.race([
        promise.then((value) => ({ value }), (error) => ({ error })),
        new Promise((resolve) => setTimeout(() => resolve({ pending: true }), 1000)),
    ]);
    const reason = new Error('given up');
    const cases = [
        ['a chunk that is not bytes', TypeError, async (stream) => {
            collect(stream.readable).catch(() => {});
            const writer = stream.writable.getWriter();
            await writer.write(text.subarray(0, 100));
            await writer.write(42).catch(() => {});
        }],
        ['the writable side aborted', reason, async (stream) => {
            collect(stream.readable).catch(() => {});
            const writer = stream.writable.getWriter();
            await writer.write(text.subarray(0, 100));
            await writer.abort(reason);
        }],
        ['the readable side cancelled', reason, async (stream) => {
            const writer = stream.writable.getWriter();
            writer.write(text.subarray(0, 100)).catch(() => {});
            await stream.readable.cancel(reason);
        }],
        ['the source of a pipe failed', reason, async (stream) => {
            const source = new ReadableStream({
                pull(controller) {
                    controller.enqueue(text.subarray(0, 100));
                    controller.error(reason);
                },
            });
            await source.pipeThrough(stream).pipeTo(new WritableStream()).catch(() => {});
        }],
    ];
    for (const [name, expected, fail] of cases) {
        test(`DecoderStream.result rejects at once: ${name}`, async () => {
            const stream = new DecoderStream();
            await fail(stream);
            const got = await settled(stream.result);
            assert.ok('error' in got, `result: ${JSON.stringify(got)}`);
            if (expected === TypeError) assert.ok(got.error instanceof TypeError, got.error);
            else assert.equal(got.error, expected);
        });
    }

    test('a failed stream whose result nobody awaits leaves Node quiet', () => {
        const url = new URL('../../tepsal.js', import.meta.url).href;
        const script = `
import { DecoderStream } from ${JSON.stringify(url)};
const a = new DecoderStream();
await a.writable.getWriter().abort(new Error('aborted'));
const b = new DecoderStream();
await b.readable.cancel('cancelled');
const c = new DecoderStream();
c.readable.pipeTo(new WritableStream()).catch(() => {});
await c.writable.getWriter().write(42).catch(() => {});
await new Promise((resolve) => setTimeout(resolve, 100));
console.log('done');
`;
        const run = spawnSync(process.execPath, ['--input-type=module', '-e', script],
                              { encoding: 'utf8', timeout: 20000 });
        assert.equal(run.stderr, '');
        assert.equal(run.stdout, 'done\n');
        assert.equal(run.status, 0);
    });
});

describe('nothing after the checksum group is taken', { timeout: 30000 }, () => {
    const bytes = randomBytes(5000, 5);
    const [text] = nativeTexts([bytes]);
    const junk = ascii('\x1aABC5 and whatever else follows\n');

    test('decode ignores what follows', () => {
        const both = new Uint8Array([...text, ...junk]);
        const got = decode(both);
        assert.equal(got.status, 'ok');
        assert.deepEqual(got.bytes, bytes);
    });

    test('DecoderStream settles at the group and drops what follows', async () => {
        const stream = new DecoderStream();
        const out = collect(stream.readable);
        const writer = stream.writable.getWriter();
        await writer.write(text.subarray(0, 1000));
        await writer.write(text.subarray(1000));
        // Settled before the input ends.
        const later = new Promise((resolve) => setTimeout(() => resolve('still pending'), 1000));
        const verdict = await Promise.race([stream.result, later]);
        assert.equal(verdict.status, 'ok');
        for (let i = 0; i < 3; i++) await writer.write(junk);
        await writer.write('more junk');
        await writer.close();
        assert.deepEqual(await out, bytes);
        assert.deepEqual(await stream.result, verdict);
    });
});

test('chunks that are not bytes are refused', { timeout: 10000 }, async () => {
    assert.throws(() => encode('abc'), TypeError);
    assert.throws(() => decode(123), TypeError);
    await assert.rejects(through(new EncoderStream(), ['abc']), TypeError);
    // Any view or buffer stands for its bytes.
    const abc = encode(ascii('abc'));
    assert.deepEqual(encode(new DataView(ascii('xabc').buffer, 1)), abc);
    assert.deepEqual(encode(ascii('abc').buffer), abc);
});
