// The package against the native tepsal: the same text, the same bytes back,
// the same verdict on a damaged or truncated text, however the input is cut.
import assert from 'node:assert/strict';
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
