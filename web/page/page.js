import { DecoderStream, EncoderStream, memoryBytes } from '../tepsal.js';

const $ = (id) => document.getElementById(id);
const fileInput = $('file');
const drop = $('drop');
const picked = $('picked');
const direction = $('direction');
const chosen = $('chosen');
const convertButton = $('convert');
const working = $('working');
const progress = $('progress');
const outcome = $('outcome');
const warning = $('warning');
const problem = $('problem');
const download = $('download');
const confirmNote = $('confirm');

// Output is gathered in Blobs of this size, which the browser keeps outside the
// page's heap, so a file of any size converts in constant memory.
const blobStep = 4 << 20;
const sampleBytes = 64 << 10;

let file = null;
// The choices made so far: an examination a later choice has overtaken is dropped.
let choices = 0;
let result = null; // {blob, name, damaged}
let url = null;
let armed = false; // the first click on a damaged download
// The streams of the conversion under way. Held here, they stay reachable while
// each waits on another: otherwise the collector may take the whole chain.
let running = null;

function setState(state) {
    document.body.dataset.state = state;
}

// Six-bit text, or any first part of it: a text cut short is decoded and
// reported truncated, not encoded as if it were any other file. Only the
// characters from space to the grave accent and line ends (CR LF too, a ^Z at
// the very end), in lines of 64 up to the first empty line, the last of them
// a whole number of groups unless the file ends in it, cut inside a group.
function looksLikeSixBit(sample, whole) {
    if (sample.length === 0) return false;
    const lines = [];
    let length = 0;
    for (let i = 0; i < sample.length; i++) {
        const c = sample[i];
        if (c === 0x0a) {
            lines.push(length);
            length = 0;
        } else if (c === 0x0d) {
            continue;
        } else if (c === 0x1a && whole && i === sample.length - 1) {
            break;
        } else if (c < 0x20 || c > 0x60) {
            return false;
        } else {
            length++;
        }
    }
    const end = lines.indexOf(0);
    const body = end < 0 ? lines : lines.slice(0, end);
    // The file's last line, left without its line end.
    const cut = end < 0 && whole ? length : 0;
    if (cut > 64) return false;
    if (body.length === 0) return end >= 0 || cut > 0;
    const last = body[body.length - 1];
    if (cut > 0) return body.every((n) => n === 64);
    return body.slice(0, -1).every((n) => n === 64) && last % 4 === 0 && last <= 64;
}

function resultName(name, decoding) {
    if (!decoding) return `${name}.txt`;
    return /\.txt$/i.test(name) && name.length > 4 ? name.slice(0, -4) : `${name}.bin`;
}

function clearResult() {
    if (url !== null) URL.revokeObjectURL(url);
    url = null;
    result = null;
    armed = false;
    download.hidden = true;
    download.classList.remove('damaged');
    confirmNote.hidden = true;
    warning.hidden = true;
    outcome.textContent = '';
}

function describeChoice() {
    const decoding = $('decode').checked;
    chosen.textContent = decoding
        ? `${file.name} will be decoded back into its file, ${resultName(file.name, true)}.`
        : `${file.name} will be encoded into six-bit text, ${resultName(file.name, false)}.`;
}

async function choose(chosenFile) {
    // One conversion at a time: a file dropped meanwhile is not taken.
    if (running !== null) return;
    const choice = ++choices;
    clearResult();
    file = chosenFile;
    picked.textContent = file.name;
    // Nothing converts until this file's direction is shown.
    direction.disabled = true;
    convertButton.disabled = true;
    chosen.textContent = '';
    setState('detecting');
    let sample;
    try {
        sample = new Uint8Array(await file.slice(0, sampleBytes).arrayBuffer());
    } catch (error) {
        if (choice !== choices) return;
        outcome.textContent = `Could not read ${file.name}: ${error.message}`;
        setState('failed');
        return;
    }
    if (choice !== choices) return;
    const text = looksLikeSixBit(sample, file.size <= sampleBytes);
    $(text ? 'decode' : 'encode').checked = true;
    direction.disabled = false;
    convertButton.disabled = false;
    describeChoice();
    chosen.textContent = (text ? 'This looks like six-bit text. ' : 'This is not six-bit text. ') +
        chosen.textContent;
    setState('chosen');
}

// Writes the file into the converter, showing the progress. Where the browser
// can, it reads into one buffer over and over: a fresh buffer for every chunk
// would leave the whole file behind as garbage for the collector to find.
async function feed(input, writable, total) {
    const writer = writable.getWriter();
    try {
        await feedInto(input, writer, total);
    } catch (error) {
        // The converter's reader learns of it too, instead of waiting for ever.
        await writer.abort(error).catch(() => {});
        throw error;
    }
}

async function feedInto(input, writer, total) {
    let done = 0;
    const step = (n) => {
        done += n;
        progress.value = total > 0 ? (100 * done) / total : 100;
    };
    let reader;
    let buffer = null;
    try {
        reader = input.getReader({ mode: 'byob' });
        buffer = new ArrayBuffer(1 << 20);
    } catch {
        reader = input.getReader();
    }
    for (;;) {
        const { done: ended, value } = buffer === null ? await reader.read()
            : await reader.read(new Uint8Array(buffer));
        if (ended) break;
        // Once the write is done the converter has taken the bytes.
        await writer.write(value);
        step(value.length);
        if (buffer !== null) buffer = value.buffer;
    }
    await writer.close();
}

async function convert() {
    clearResult();
    const decoding = $('decode').checked;
    const name = resultName(file.name, decoding);
    const total = file.size;
    direction.disabled = true;
    convertButton.disabled = true;
    fileInput.disabled = true;
    working.hidden = false;
    progress.value = 0;
    setState('working');

    const converter = decoding ? new DecoderStream() : new EncoderStream();
    running = { converter };
    const blobs = [];
    let parts = [];
    let gathered = 0;
    try {
        const input = file.stream();
        running.input = input;
        const feeding = feed(input, converter.writable, total);
        // Its failure, if any, is met below, or ends the reading first.
        feeding.catch(() => {});
        const reader = converter.readable.getReader();
        for (;;) {
            const { done: ended, value } = await reader.read();
            if (ended) break;
            parts.push(value);
            gathered += value.length;
            if (gathered >= blobStep) {
                blobs.push(new Blob(parts));
                parts = [];
                gathered = 0;
            }
        }
        blobs.push(new Blob(parts));
        parts = [];
        await feeding;
        const verdict = decoding ? await converter.result : { status: 'ok' };
        const type = decoding ? 'application/octet-stream' : 'text/plain';
        const blob = new Blob(blobs, { type });
        progress.value = 100;
        result = { blob, name, damaged: verdict.status !== 'ok' };
        show(verdict, blob.size);
    } catch (error) {
        outcome.textContent = `Could not convert ${file.name}: ${error.message}`;
        setState('failed');
    } finally {
        running = null;
        working.hidden = true;
        direction.disabled = false;
        convertButton.disabled = false;
        fileInput.disabled = false;
    }
}

const hex = (sum) => sum.toString(16).toUpperCase();
const grouping = new Intl.NumberFormat(document.documentElement.lang);

function show(verdict, size) {
    // Grouped as the page's language writes numbers: 203,125,007 reads at a glance.
    const bytes = `${grouping.format(size)} byte${size === 1 ? '' : 's'}`;
    if (verdict.status === 'ok') {
        outcome.textContent = `Done: ${result.name}, ${bytes}.`;
        download.textContent = `Download ${result.name}`;
    } else {
        problem.textContent = verdict.status === 'mismatch'
            ? `Checksums don't match.  Mine: ${hex(verdict.computed)}   Received: ${
                hex(verdict.received)}`
            : `${file.name} is truncated: the six-bit text ends before its checksum.`;
        warning.hidden = false;
        outcome.textContent = `Decoded ${bytes}, damaged.`;
        download.textContent = `Download the damaged bytes as ${result.name}…`;
        download.classList.add('damaged');
    }
    download.hidden = false;
    setState(verdict.status);
    download.focus();
}

function save() {
    if (result === null) return;
    if (result.damaged && !armed) {
        armed = true;
        confirmNote.hidden = false;
        download.textContent = `Yes, download the damaged bytes as ${result.name}`;
        return;
    }
    if (url === null) url = URL.createObjectURL(result.blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = result.name;
    link.click();
}

fileInput.addEventListener('change', () => {
    if (fileInput.files.length === 0) return;
    choose(fileInput.files[0]);
    // So that picking the same file again, changed perhaps, is a choice again.
    fileInput.value = '';
});
for (const radio of direction.querySelectorAll('input')) {
    radio.addEventListener('change', () => {
        clearResult();
        describeChoice();
    });
}
convertButton.addEventListener('click', convert);
download.addEventListener('click', save);
drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer.files.length > 0) choose(event.dataTransfer.files[0]);
});
// For whoever watches the page's memory: the module's share of it.
document.body.dataset.wasmMemory = String(memoryBytes());
setState('ready');
