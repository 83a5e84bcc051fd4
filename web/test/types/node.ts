// Compiled, not run, by types.test.mjs with Node's typings beside the DOM's: a
// file streamed through both ways, with the cast web/README.md tells of.
import { createReadStream, createWriteStream } from 'node:fs';
import { Readable, Writable } from 'node:stream';
import { DecoderStream, EncoderStream } from 'tepsal';
import type { DecodeStatus } from 'tepsal';

const fromFile = (path: string) =>
    Readable.toWeb(createReadStream(path)) as ReadableStream<Uint8Array>;

export async function roundTrip(path: string): Promise<DecodeStatus> {
    await fromFile(path)
        .pipeThrough(new EncoderStream())
        .pipeTo(Writable.toWeb(createWriteStream(`${path}.txt`)));
    const decoder = new DecoderStream();
    await fromFile(`${path}.txt`)
        .pipeThrough(decoder)
        .pipeTo(Writable.toWeb(createWriteStream(`${path}.copy`)));
    return decoder.result;
}
