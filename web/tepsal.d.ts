// Types of the tepsal package.

/** The library's version, "MAJOR.MINOR.PATCH". */
export const version: string;

/** Bytes of memory the module has; fixed when it loads, whatever it converts. */
export function memoryBytes(): number;

export interface EncodeOptions {
    /** End every line with CR LF, as a DOS or Windows text file does. */
    crlf?: boolean;
}

export type Bytes = Uint8Array | ArrayBufferView | ArrayBuffer;

/**
 * How a decoding ended: 'ok' when the checksums match, 'mismatch' when they
 * differ, 'truncated' when the text ends before its checksum group. In the last
 * two cases the bytes are damaged.
 */
export type Status = 'ok' | 'mismatch' | 'truncated';

export interface DecodeStatus {
    status: Status;
    /** The checksum of the decoded bytes. */
    computed: number;
    /** The checksum the text carries; null when the text is truncated. */
    received: number | null;
}

export interface DecodeResult extends DecodeStatus {
    bytes: Uint8Array;
}

/** Encodes bytes into six-bit text. */
export function encode(bytes: Bytes, options?: EncodeOptions): Uint8Array;

/**
 * Decodes six-bit text; a string stands for its UTF-8 form. Nothing after the
 * checksum group is read.
 */
export function decode(text: Bytes | string): DecodeResult;

/** A TransformStream from bytes to six-bit text. */
export class EncoderStream extends TransformStream<Bytes, Uint8Array> {
    constructor(options?: EncodeOptions);
}

/**
 * A TransformStream from six-bit text to the bytes it carries; a string chunk
 * stands for its UTF-8 form. Whatever is written after the checksum group is
 * dropped unread.
 */
export class DecoderStream extends TransformStream<Bytes | string, Uint8Array> {
    constructor();
    /**
     * Fulfils as soon as the checksum group is in, or when the input ends. If the
     * stream fails first, rejects at once with its error: a TypeError for a chunk
     * that is neither bytes nor a string, or the reason given to the writable
     * side's abort() or the readable side's cancel() (where the engine tells a
     * transformer of those, as Node 20 and current browsers do). A rejection that
     * nobody awaits is not reported as unhandled.
     */
    readonly result: Promise<DecodeStatus>;
}
