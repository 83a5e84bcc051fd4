// tepsal: any bytes as printable six-bit text with a 24-bit checksum, and back,
// by libtepsal compiled to WebAssembly. Runs in Node 18+ and in browsers; loads
// nothing at run time.
import createCore from './dist/core.mjs';
import wasmBase64 from './dist/wasm.js';

function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
}

const core = await createCore({ wasmBinary: fromBase64(wasmBase64) });
// The module's memory never grows, so this view stays valid.
const heap = core.HEAPU8;
const statePtr = core._tepsal_web_state();
const stateSize = core._tepsal_web_state_size();
const inPtr = core._tepsal_web_in();
const inSize = core._tepsal_web_in_size();
const outPtr = core._tepsal_web_out();
const countsPtr = core._tepsal_web_counts();
const outSize = core._tepsal_web_out_size();
if (core._tepsal_encode_bound(inSize) + core._tepsal_web_final_max() > outSize ||
    core._tepsal_decode_bound(inSize) > outSize) {
    throw new Error('tepsal: the output buffer is smaller than the library\'s bounds');
}

const CRLF = 1;
const MORE = 0, OK = 1, MISMATCH = 2;
const statusNames = ['more', 'ok', 'mismatch', 'truncated'];

/** The library's version, "MAJOR.MINOR.PATCH". */
export const version = (() => {
    let end = core._tepsal_version();
    const start = end;
    while (heap[end] !== 0) end++;
    return new TextDecoder().decode(heap.subarray(start, end));
})();

/** Bytes of memory the module has; fixed when it loads, whatever it converts. */
export function memoryBytes() {
    return heap.buffer.byteLength;
}

// Every conversion shares the module's one state slot. The one whose state is in
// the slot owns it; another saves that state away before it loads its own.
let owner = null;

class Conversion {
    constructor() {
        this.saved = new Uint8Array(stateSize);
    }

    enter() {
        if (owner === this) return;
        if (owner !== null) owner.saved.set(heap.subarray(statePtr, statePtr + stateSize));
        heap.set(this.saved, statePtr);
        owner = this;
    }

    // The state is no longer needed: nothing need be saved when another enters.
    leave() {
        if (owner === this) owner = null;
    }
}

function asBytes(chunk) {
    if (chunk instanceof Uint8Array) return chunk;
    if (ArrayBuffer.isView(chunk)) {
        return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
    }
    if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk);
    throw new TypeError('tepsal: expected a Uint8Array, another ArrayBuffer view or an ' +
                        'ArrayBuffer');
}

class Encoder extends Conversion {
    constructor(crlf) {
        super();
        this.enter();
        core._tepsal_encode_init(statePtr, crlf ? CRLF : 0);
    }

    // Hands each piece of text to `sink` as a view of the module's memory,
    // valid only until `sink` returns.
    push(bytes, sink) {
        this.enter();
        for (let at = 0; at < bytes.length; at += inSize) {
            const piece = bytes.subarray(at, at + inSize);
            heap.set(piece, inPtr);
            const n = core._tepsal_encode(statePtr, inPtr, piece.length, outPtr);
            if (n > 0) sink(heap.subarray(outPtr, outPtr + n));
        }
    }

    end(sink) {
        this.enter();
        const n = core._tepsal_encode_final(statePtr, outPtr);
        this.leave();
        sink(heap.subarray(outPtr, outPtr + n));
    }
}

/** Length of the UTF-8 form of a string, as TextEncoder writes it. */
function utf8Length(text) {
    let n = 0;
    for (let i = 0; i < text.length; i++) {
        const c = text.charCodeAt(i);
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length &&
                 (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
            n += 4;
            i++;
        } else n += 3;
    }
    return n;
}

const utf8 = new TextEncoder();

class Decoder extends Conversion {
    constructor() {
        super();
        this.enter();
        core._tepsal_decode_init(statePtr, 0);
        this.status = MORE;
        this.pendingHigh = ''; // a string chunk's last unit, the first half of a pair
    }

    // Decodes what fits of src (already in the input buffer, n bytes); false once
    // the checksum group is in.
    run(n, sink) {
        this.status = core._tepsal_decode(statePtr, inPtr, n, outPtr, countsPtr, countsPtr + 4);
        const written = core.HEAPU32[(countsPtr >> 2) + 1];
        if (written > 0) sink(heap.subarray(outPtr, outPtr + written));
        return this.status === MORE;
    }

    push(text, sink) {
        if (this.status !== MORE) return;
        this.enter();
        if (typeof text === 'string') {
            this.pushString(text, sink);
            return;
        }
        const bytes = asBytes(text);
        if (!this.pushPending(sink)) return;
        for (let at = 0; at < bytes.length; at += inSize) {
            const piece = bytes.subarray(at, at + inSize);
            heap.set(piece, inPtr);
            if (!this.run(piece.length, sink)) return;
        }
    }

    // A high surrogate held back from the last string chunk, now known to stand
    // alone: its UTF-8 form, EF BF BD as TextEncoder writes it, comes first.
    pushPending(sink) {
        if (this.pendingHigh === '') return true;
        const lone = this.pendingHigh;
        this.pendingHigh = '';
        const { written } = utf8.encodeInto(lone, heap.subarray(inPtr, inPtr + inSize));
        return this.run(written, sink);
    }

    // The string's UTF-8 form, as the text would be in a file, straight into the
    // module's memory. A surrogate pair split between chunks is joined again.
    pushString(text, sink) {
        text = this.pendingHigh + text;
        this.pendingHigh = '';
        const last = text.length > 0 ? text.charCodeAt(text.length - 1) : 0;
        if (last >= 0xd800 && last < 0xdc00) {
            this.pendingHigh = text.slice(-1);
            text = text.slice(0, -1);
        }
        const room = heap.subarray(inPtr, inPtr + inSize);
        for (let at = 0; at < text.length;) {
            let end = Math.min(at + inSize, text.length);
            const c = text.charCodeAt(end - 1);
            if (end < text.length && c >= 0xd800 && c < 0xdc00) end--; // keep the pair whole
            const { read, written } = utf8.encodeInto(text.substring(at, end), room);
            at += read;
            if (!this.run(written, sink)) return;
        }
    }

    // The status at the end of the input, with both sums.
    end(sink) {
        if (this.status === MORE) {
            this.enter();
            this.pushPending(sink);
        }
        return this.result();
    }

    result() {
        this.enter();
        const status = this.status === MORE ? core._tepsal_decode_final(statePtr) : this.status;
        this.status = status;
        const computed = core._tepsal_sum(statePtr) >>> 0;
        const received = status === OK || status === MISMATCH
            ? core._tepsal_received_sum(statePtr) >>> 0 : null;
        this.leave();
        return { status: statusNames[status], computed, received };
    }
}

/**
 * Encodes bytes into six-bit text.
 * @param {Uint8Array|ArrayBufferView|ArrayBuffer} bytes
 * @param {{crlf?: boolean}} [options] crlf: end every line with CR LF
 * @returns {Uint8Array} the text
 */
export function encode(bytes, { crlf = false } = {}) {
    bytes = asBytes(bytes);
    const length = core._tepsal_text_length(BigInt(bytes.length), crlf ? CRLF : 0);
    const text = new Uint8Array(Number(length));
    let at = 0;
    const into = (piece) => {
        text.set(piece, at);
        at += piece.length;
    };
    const encoder = new Encoder(crlf);
    encoder.push(bytes, into);
    encoder.end(into);
    if (at !== text.length) throw new Error(`tepsal: wrote ${at} characters of ${text.length}`);
    return text;
}

/**
 * Decodes six-bit text. Nothing after the checksum group is read.
 * @param {Uint8Array|ArrayBufferView|ArrayBuffer|string} text a string stands for its UTF-8 form
 * @returns {{bytes: Uint8Array, status: 'ok'|'mismatch'|'truncated',
 *            computed: number, received: number|null}}
 */
export function decode(text) {
    if (typeof text !== 'string') text = asBytes(text);
    const length = typeof text === 'string' ? utf8Length(text) : text.length;
    // Four characters give at most three bytes; line ends and CRs give none.
    const bytes = new Uint8Array(Math.floor(length / 4) * 3);
    let at = 0;
    const into = (piece) => {
        bytes.set(piece, at);
        at += piece.length;
    };
    const decoder = new Decoder();
    decoder.push(text, into);
    const result = decoder.end(into);
    // A text that ended early leaves most of the room unused: give it back.
    result.bytes = at * 2 < bytes.length ? bytes.slice(0, at) : bytes.subarray(0, at);
    return { bytes: result.bytes, status: result.status, computed: result.computed,
             received: result.received };
}

// Most output that one push of n bytes or characters can give: the bound of
// each call it makes into the module, added up.
function pushBound(n, bound) {
    const whole = Math.floor(n / inSize);
    return whole * bound(inSize) + (n % inSize > 0 ? bound(n % inSize) : 0);
}

// Calls into the module whose output goes out as one chunk: a chunk per call
// would cost a fresh allocation and a stream round each, and one per push would
// be as big as whatever the caller wrote.
const callsPerChunk = 16;

// Runs one push and hands its output on in chunks of up to callsPerChunk calls' worth.
function pushInChunks(n, bound, push, controller) {
    const size = pushBound(Math.min(n, callsPerChunk * inSize), bound);
    let out = null;
    let at = 0;
    let calls = 0;
    push((piece) => {
        if (out !== null && (calls === callsPerChunk || at + piece.length > out.length)) {
            controller.enqueue(out.subarray(0, at));
            out = null;
        }
        if (out === null) {
            out = new Uint8Array(Math.max(size, piece.length));
            at = 0;
            calls = 0;
        }
        out.set(piece, at);
        at += piece.length;
        calls++;
    });
    if (out !== null) controller.enqueue(out.subarray(0, at));
}

/** A TransformStream from bytes to six-bit text. */
export class EncoderStream extends TransformStream {
    /** @param {{crlf?: boolean}} [options] */
    constructor({ crlf = false } = {}) {
        const encoder = new Encoder(crlf);
        super({
            transform(chunk, controller) {
                const bytes = asBytes(chunk);
                pushInChunks(bytes.length, core._tepsal_encode_bound,
                          (sink) => encoder.push(bytes, sink), controller);
            },
            flush(controller) {
                encoder.end((piece) => controller.enqueue(piece.slice()));
            },
        });
    }
}

/**
 * A TransformStream from six-bit text (bytes or strings) to the bytes it carries.
 * `result` settles with {status, computed, received} as soon as the checksum group
 * is in, or when the input ends. Whatever is written after the checksum group is
 * taken and dropped unread, as tepsal leaves it unread. If the stream fails
 * first, `result` rejects at once with its error: a chunk it cannot take, or the
 * reason it was aborted or cancelled for.
 */
export class DecoderStream extends TransformStream {
    constructor() {
        const decoder = new Decoder();
        let settle, fail;
        const result = new Promise((resolve, reject) => {
            settle = resolve;
            fail = reject;
        });
        // Marked as handled, as a stream's own promises are: whoever never looks at
        // the result learns of the failure from the stream, not as an unhandled
        // rejection that ends Node. Whoever awaits it still gets the rejection.
        result.catch(() => {});
        const failed = (error) => {
            decoder.leave();
            fail(error);
        };
        const guarded = (step) => (...args) => {
            try {
                step(...args);
            } catch (error) {
                failed(error);
                throw error;
            }
        };
        super({
            transform: guarded((chunk, controller) => {
                if (decoder.status !== MORE) return;
                if (typeof chunk !== 'string') chunk = asBytes(chunk);
                // A string's UTF-8 form is at most three bytes a unit; a surrogate
                // held from the chunk before adds three.
                const n = 3 + (typeof chunk === 'string' ? 3 * chunk.length : chunk.length);
                pushInChunks(n, core._tepsal_decode_bound, (sink) => decoder.push(chunk, sink),
                             controller);
                if (decoder.status !== MORE) settle(decoder.result());
            }),
            flush: guarded((controller) => {
                if (decoder.status === MORE) {
                    settle(decoder.end((piece) => controller.enqueue(piece.slice())));
                }
            }),
            // The writable side aborted, or the readable side cancelled.
            cancel: failed,
        });
        /** @type {Promise<{status: 'ok'|'mismatch'|'truncated', computed: number,
         *                  received: number|null}>} */
        this.result = result;
    }
}
