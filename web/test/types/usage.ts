// Compiled, not run, by types.test.mjs: the declarations accept what the package
// takes and refuse what it does not.
import { decode, DecoderStream, encode, EncoderStream, memoryBytes, version } from 'tepsal';
import type { DecodeResult, DecodeStatus, Status } from 'tepsal';

const text: Uint8Array = encode(new Uint8Array([1, 2, 3]), { crlf: true });
encode(new ArrayBuffer(3));
encode(new DataView(new ArrayBuffer(3)));
const result: DecodeResult = decode('ABC5\n\n "K@\n');
const back: Uint8Array = decode(text).bytes;
const status: Status = result.status;
const received: number | null = result.received;
const computed: number = result.computed;
const sizes: [string, number] = [version, memoryBytes()];

async function streams(input: ReadableStream<Uint8Array>): Promise<DecodeStatus> {
    const decoder = new DecoderStream();
    const sink = new WritableStream<Uint8Array>();
    await input.pipeThrough(new EncoderStream()).pipeThrough(decoder).pipeTo(sink);
    return decoder.result;
}

// @ts-expect-error encoding takes bytes, not a string
encode('abc');
// @ts-expect-error no such option
encode(text, { lf: true });
// @ts-expect-error decoding takes bytes or a string
decode(42);
// @ts-expect-error no such status
const wrong: Status = 'damaged';
// @ts-expect-error the received sum may be missing
const sure: number = result.received;

export { back, computed, received, sizes, status, streams, sure, wrong };
