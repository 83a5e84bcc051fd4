// The page in headless Chromium, from file:// and from a server on 127.0.0.1:
// real file input, real downloads, the warnings for damaged texts, and memory
// that stays flat for a 256 MiB file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fileUrl, launch, open, outputDir, pagePath, serve } from '../support/browser.mjs';
import { native, randomBytes, tepsal } from '../support/native.mjs';

const work = mkdtempSync(join(tmpdir(), 'tepsal-page-'));
after(() => rmSync(work, { recursive: true, force: true }));

function put(name, bytes) {
    const path = join(work, name);
    writeFileSync(path, bytes);
    return path;
}

// Picks the file through the page's own file input and waits for the choice.
async function pick(page, path) {
    await page.setInputFiles('#file', path);
    await page.waitForSelector('body[data-state="chosen"]', { timeout: 10000 });
}

async function converted(page) {
    await page.waitForSelector('body:is([data-state="ok"], [data-state="mismatch"], ' +
                               '[data-state="truncated"], [data-state="failed"])',
                               { timeout: 60000 });
    return page.evaluate(() => document.body.dataset.state);
}

async function convert(page) {
    await page.click('#convert');
    return converted(page);
}

// Clicks the download button and gives the file's suggested name and bytes.
async function downloadOnce(page) {
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }),
                                          page.click('#download')]);
    const path = join(work, `download-${Date.now()}-${download.suggestedFilename()}`);
    await download.saveAs(path);
    return { name: download.suggestedFilename(), bytes: new Uint8Array(readFileSync(path)), path };
}

const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
// Thousands apart with commas, as the page's English writes them: 1048576 is 1,048,576.
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ',');
const visible = (page, selector) => page.isVisible(selector);

test('the page allows no request to any other host', { timeout: 10000 }, () => {
    const html = readFileSync(pagePath, 'utf8');
    const meta = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(html);
    assert.ok(meta, 'no Content-Security-Policy <meta>');
    const policy = Object.fromEntries(meta[1].split(';').map((part) => {
        const [name, ...values] = part.trim().split(/\s+/);
        return [name, values];
    }));
    assert.deepEqual(policy['default-src'], ["'none'"]);
    for (const [name, values] of Object.entries(policy)) {
        for (const value of values) {
            assert.match(value, /^'(none|self|wasm-unsafe-eval|sha256-[A-Za-z0-9+/=]+)'$/,
                         `${name} allows ${value}`);
        }
    }
    assert.ok(!/\b(src|href)="(https?:)?\/\//.test(html), 'the page names another host');
});

let browser;
before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

const origins = [['file://', async () => ({ url: fileUrl(), close: async () => {}, requests: [] })],
                 ['127.0.0.1', serve]];

for (const [origin, start] of origins) {
    describe(`from ${origin}`, { timeout: 180000 }, () => {
        let server, tab;
        const shots = origin === 'file://';
        before(async () => {
            server = await start();
            tab = await open(browser, server.url);
        });
        after(async () => {
            // Only the page itself was ever loaded, and the browser had nothing to complain of.
            const own = (url) => url === server.url || url.startsWith('blob:') ||
                url.startsWith('data:');
            assert.deepEqual(tab.seen.requests.filter((url) => !own(url)), []);
            assert.deepEqual(tab.seen.problems, []);
            if (origin !== 'file://') {
                assert.deepEqual([...new Set(server.requests)], ['/tepsal.html']);
            }
            await tab.context.close();
            await server.close();
        });

        const data = randomBytes(1 << 20, 21);
        const nativeText = native('-s', data).output;

        test('a 1 MB file encodes, and its text decodes back', async () => {
            const { page } = tab;
            await pick(page, put('data.bin', data));
            assert.equal(await text(page, '#picked'), 'data.bin');
            assert.ok(await page.isChecked('#encode'));
            assert.match(await text(page, '#chosen'),
                         /^This is not six-bit text\. data\.bin will be encoded/);
            assert.equal(await convert(page), 'ok');
            assert.equal(await visible(page, '#warning'), false);
            assert.equal(await text(page, '#outcome'),
                         `Done: data.bin.txt, ${grouped(nativeText.length)} bytes.`);
            const encoded = await downloadOnce(page);
            assert.equal(encoded.name, 'data.bin.txt');
            assert.deepEqual(encoded.bytes, nativeText);
            if (shots) {
                await page.screenshot({ path: join(outputDir, 'page-ok.png'), fullPage: true });
                // The page alone, without the window's margins: the README's picture.
                await page.locator('main').screenshot({ path: join(outputDir, 'page.png') });
            }

            await pick(page, put('data.bin.txt', encoded.bytes));
            assert.ok(await page.isChecked('#decode'));
            assert.match(await text(page, '#chosen'), /^This looks like six-bit text\./);
            assert.equal(await convert(page), 'ok');
            assert.equal(await text(page, '#outcome'), 'Done: data.bin, 1,048,576 bytes.');
            const decoded = await downloadOnce(page);
            assert.equal(decoded.name, 'data.bin');
            assert.deepEqual(decoded.bytes, data);
        });

        test('the other way, chosen from the keyboard', async () => {
            const { page } = tab;
            await pick(page, put('notes.txt', nativeText));
            assert.ok(await page.isChecked('#decode'));
            await page.focus('#decode');
            await page.keyboard.press('ArrowUp');
            assert.ok(await page.isChecked('#encode'));
            assert.match(await text(page, '#chosen'), /notes\.txt will be encoded/);
            await page.keyboard.press('Tab');
            assert.equal(await page.evaluate(() => document.activeElement.id), 'convert');
            await page.keyboard.press('Enter');
            await page.waitForSelector('body[data-state="ok"]', { timeout: 30000 });
            assert.equal(await page.evaluate(() => document.activeElement.id), 'download');
            const [download] = await Promise.all([page.waitForEvent('download'),
                                                  page.keyboard.press('Enter')]);
            assert.equal(download.suggestedFilename(), 'notes.txt.txt');
            const path = join(work, 'notes.txt.txt');
            await download.saveAs(path);
            assert.deepEqual(new Uint8Array(readFileSync(path)), native('-s', nativeText).output);
        });

        test('a file dropped on the page is taken as one picked', async () => {
            const { page } = tab;
            await page.evaluate(() => {
                const transfer = new DataTransfer();
                transfer.items.add(new File(['ABC5\n\n "K@\n'], 'abc.txt'));
                const drop = document.getElementById('drop');
                drop.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer,
                                                               cancelable: true }));
                drop.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer,
                                                           cancelable: true }));
            });
            await page.waitForSelector('body[data-state="chosen"]', { timeout: 10000 });
            assert.equal(await text(page, '#picked'), 'abc.txt');
            assert.ok(await page.isChecked('#decode'));
            assert.equal(await convert(page), 'ok');
            const decoded = await downloadOnce(page);
            assert.equal(decoded.name, 'abc');
            assert.equal(new TextDecoder().decode(decoded.bytes), 'abc');
        });

        test('a file that can no longer be read is reported, not passed off', async () => {
            const { page } = tab;
            const path = put('gone.bin', randomBytes(300000, 9));
            await pick(page, path);
            rmSync(path);
            assert.equal(await convert(page), 'failed');
            assert.match(await text(page, '#outcome'), /^Could not convert gone\.bin: ./);
            assert.equal(await visible(page, '#download'), false);
        });

        test('a text cut at any point is taken for text and decoded as tepsal does', async () => {
            const { page } = tab;
            const whole = native('-s', randomBytes(50, 50)).output;
            for (let length = 1; length <= whole.length; length++) {
                const cut = whole.subarray(0, length);
                const said = native('-b', cut);
                const expected = said.status === 0 ? 'ok'
                    : / is truncated: /.test(said.said) ? 'truncated' : said.said;
                await page.setInputFiles('#file', { name: 'cut.txt', mimeType: 'text/plain',
                                                    buffer: Buffer.from(cut) });
                await page.waitForSelector('body[data-state="chosen"]', { timeout: 10000 });
                assert.ok(await page.isChecked('#decode'), `cut at ${length}`);
                assert.match(await text(page, '#chosen'), /^This looks like six-bit text\./);
                assert.equal(await convert(page), expected, `cut at ${length}`);
                assert.match(await text(page, '#outcome'),
                             new RegExp(` ${said.output.length} bytes?[.,]`), `cut at ${length}`);
            }
        });

        test('Convert waits for the choice to be shown; controls stay off while one runs',
             async () => {
            const { page } = tab;
            await pick(page, put('first.bin', randomBytes(1000, 4)));
            assert.ok(await page.isChecked('#encode'));
            // Any moment a conversion runs with a control on is kept. The next look
            // at a file takes 1.5 s, the next conversion's first read 2 s.
            await page.evaluate(() => {
                const $ = (id) => document.getElementById(id);
                window.controlsOnWhileWorking = [];
                new MutationObserver(() => {
                    if ($('working').hidden) return;
                    const on = ['file', 'convert', 'direction'].filter((id) => !$(id).disabled);
                    if (on.length > 0) window.controlsOnWhileWorking.push(on.join(' '));
                }).observe(document.body, { attributes: true, subtree: true });
                const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
                const { arrayBuffer, stream } = Blob.prototype;
                Blob.prototype.arrayBuffer = async function slowly() {
                    Blob.prototype.arrayBuffer = arrayBuffer;
                    await later(1500);
                    return arrayBuffer.call(this);
                };
                Blob.prototype.stream = function slowly() {
                    Blob.prototype.stream = stream;
                    const reader = stream.call(this).getReader();
                    let first = true;
                    return new ReadableStream({
                        async pull(controller) {
                            if (first) await later(2000);
                            first = false;
                            const { done, value } = await reader.read();
                            if (done) controller.close();
                            else controller.enqueue(value);
                        },
                    });
                };
            });
            await page.setInputFiles('#file', put('second.txt', nativeText.subarray(0, 20000)));
            assert.equal(await text(page, '#picked'), 'second.txt');
            // Pressed at once, while the page still looks at the file.
            assert.ok(await page.isDisabled('#convert'));
            await page.$eval('#convert', (button) => button.click());
            await page.waitForSelector('body[data-state="chosen"]', { timeout: 10000 });
            assert.ok(await page.isChecked('#decode'));
            assert.equal(await text(page, '#outcome'), '');

            await page.click('#convert');
            await page.waitForSelector('body[data-state="working"]', { timeout: 10000 });
            // A file dropped meanwhile is not taken.
            await page.evaluate(() => {
                const transfer = new DataTransfer();
                transfer.items.add(new File(['ABC5\n\n "K@\n'], 'abc.txt'));
                document.getElementById('drop').dispatchEvent(
                    new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
            });
            assert.ok(await page.isDisabled('#convert'));
            assert.equal(await converted(page), 'truncated');
            assert.equal(await text(page, '#picked'), 'second.txt');
            assert.match(await text(page, '#download'), / as second…$/);
            assert.deepEqual(await page.evaluate(() => window.controlsOnWhileWorking), []);
        });

        test('of two files chosen in quick succession, the later is the choice', async () => {
            const { page } = tab;
            // The first look, at the first file, takes a second.
            await page.evaluate(() => {
                const { arrayBuffer } = Blob.prototype;
                Blob.prototype.arrayBuffer = async function slowly() {
                    Blob.prototype.arrayBuffer = arrayBuffer;
                    await new Promise((resolve) => setTimeout(resolve, 1000));
                    return arrayBuffer.call(this);
                };
            });
            await page.setInputFiles('#file', put('slow.bin', randomBytes(1000, 5)));
            await pick(page, put('quick.txt', nativeText.subarray(0, 1000)));
            await page.waitForTimeout(1500);
            assert.equal(await page.evaluate(() => document.body.dataset.state), 'chosen');
            assert.ok(await page.isChecked('#decode'));
            assert.match(await text(page, '#chosen'),
                         /^This looks like six-bit text\. quick\.txt /);
            assert.equal(await text(page, '#picked'), 'quick.txt');
        });

        // A damaged text: the message as tepsal gives it, and two clicks to download.
        for (const [kind, damage, message] of [
            ['mismatch', (t) => { const d = t.slice(); d[100] ^= 0x01; return d; },
             (said) => said.split('\n').find((line) => line.startsWith('Checksums'))],
            ['truncated', (t) => t.subarray(0, 5000),
             () => 'data.txt is truncated: the six-bit text ends before its checksum.'],
        ]) {
            test(`a ${kind} text is shown as damaged and downloads only on a second click`,
                 async () => {
                const { page } = tab;
                const damaged = damage(nativeText);
                const said = native('-b', damaged);
                assert.equal(said.status, 1);
                await pick(page, put('data.txt', damaged));
                assert.equal(await convert(page), kind);
                assert.ok(await visible(page, '#warning'));
                assert.equal(await text(page, '#problem'), message(said.said));
                assert.match(await text(page, '#warning'), /The bytes are damaged/);
                assert.equal(await page.getAttribute('#warning', 'role'), 'alert');
                if (shots) {
                    await page.screenshot({ path: join(outputDir, `page-${kind}.png`),
                                            fullPage: true });
                }
                // The first click only asks.
                let early = false;
                const listen = () => {
                    early = true;
                };
                page.on('download', listen);
                await page.click('#download');
                await page.waitForTimeout(500);
                page.off('download', listen);
                assert.equal(early, false, 'the first click downloaded');
                assert.ok(await visible(page, '#confirm'));
                const second = await Promise.all([page.waitForEvent('download'),
                                                  page.click('#download')]);
                assert.equal(second[0].suggestedFilename(), 'data');
                const path = join(work, `damaged-${kind}`);
                await second[0].saveAs(path);
                assert.deepEqual(new Uint8Array(readFileSync(path)), said.output);
            });
        }
    });
}

test('on a phone: no word of dropping; the file control and radio buttons at the text size', {
    timeout: 30000,
}, async () => {
    const size = (page, selector) => page.$eval(selector,
                                                (node) => getComputedStyle(node).fontSize);
    const phone = { isMobile: true, hasTouch: true, viewport: { width: 390, height: 844 } };
    for (const [device, options, hint] of [['a desktop', {}, true], ['a phone', phone, false]]) {
        const context = await browser.newContext(options);
        try {
            const page = await context.newPage();
            await page.goto(fileUrl());
            await page.waitForSelector('body[data-state="ready"]', { timeout: 10000 });
            assert.equal(await page.isVisible('.hint'), hint, device);
            assert.ok(await page.isVisible('label.pick'), device);
            assert.equal(await size(page, 'label.pick'), await size(page, 'body'), device);
            assert.equal(await size(page, '#picked'), await size(page, 'body'), device);
            // The radio buttons stand as tall and wide as the text they choose.
            const body = parseFloat(await size(page, 'body'));
            for (const radio of ['#encode', '#decode']) {
                const box = await page.$eval(radio, (node) => {
                    const { width, height } = node.getBoundingClientRect();
                    return { width, height };
                });
                assert.deepEqual(box, { width: body, height: body }, `${radio} on ${device}`);
            }
        } finally {
            await context.close();
        }
    }
});

// TEPSAL_BIG_MIB sets the size, for a look at bigger files by hand.
const bigMiB = Number(process.env.TEPSAL_BIG_MIB || 256);
test(`${bigMiB} MiB converts both ways with the page's memory under 64 MiB`,
     { timeout: 240000 * Math.max(1, bigMiB / 256) }, async (t) => {
    const dataPath = join(work, 'big.bin');
    execFileSync('sh', ['-c', `head -c ${bigMiB << 20} /dev/urandom > '${dataPath}'`]);
    const textPath = join(work, 'big.bin.txt');
    execFileSync(tepsal, ['-s', dataPath, textPath]);

    // A browser of its own, whose collector the test can run: what it leaves is
    // what the page holds, not garbage waiting to be found.
    const gcBrowser = await launch(['--js-flags=--expose-gc']);
    t.after(() => gcBrowser.close());
    const { context, page } = await open(gcBrowser, fileUrl());
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const wasm = Number(await page.evaluate(() => document.body.dataset.wasmMemory));
    const inMiB = (bytes) => (bytes / 2 ** 20).toFixed(1);
    // The JS heap leaves out the bytes of ArrayBuffers, which hold the data: the
    // renderers' resident memory shows them.
    const browserCdp = await gcBrowser.newBrowserCDPSession();
    const { processInfo } = await browserCdp.send('SystemInfo.getProcessInfo');
    const renderers = processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
    assert.ok(renderers.length > 0, 'no renderer process');
    const resident = () => renderers.reduce((sum, pid) => {
        const status = readFileSync(`/proc/${pid}/status`, 'utf8');
        return sum + Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) * 1024;
    }, 0);
    for (const [from, to, name] of [[dataPath, textPath, 'encoded'],
                                    [textPath, dataPath, 'decoded']]) {
        let peak = 0;
        let polling = true;
        const before = resident();
        let peakResident = before;
        const poll = (async () => {
            while (polling) {
                const { metrics } = await cdp.send('Performance.getMetrics');
                peak = Math.max(peak, metrics.find((m) => m.name === 'JSHeapUsedSize').value);
                await page.evaluate(() => globalThis.gc());
                peakResident = Math.max(peakResident, resident());
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
        })();
        await pick(page, from);
        const started = Date.now();
        const state = await convert(page);
        const seconds = (Date.now() - started) / 1000;
        polling = false;
        await poll;
        assert.equal(state, 'ok');
        const total = peak + wasm;
        t.diagnostic(`${bigMiB} MiB ${name} in ${seconds.toFixed(1)} s; peak JS heap ` +
                     `${inMiB(peak)} MiB + wasm memory ${inMiB(wasm)} MiB = ${inMiB(total)} MiB`);
        assert.ok(total < 64 * 2 ** 20, `the page used ${total} bytes`);
        // It grows by 10 to 70 MiB here, ArrayBuffers freed but not yet given
        // back among them; a page that kept the file or its output would grow
        // by all of it.
        const grown = peakResident - before;
        t.diagnostic(`  the renderer's resident memory grew by ${inMiB(grown)} MiB at most`);
        assert.ok(grown < bigMiB * 2 ** 19, `the renderer grew by ${grown} bytes`);
        assert.match(await text(page, '#outcome'),
                     new RegExp(` ${grouped(statSync(to).size)} bytes\\.$`));

        // And what it offers is tepsal's, byte for byte.
        const [download] = await Promise.all([page.waitForEvent('download'),
                                              page.click('#download')]);
        const saved = join(work, `big-page-${name}`);
        await download.saveAs(saved);
        execFileSync('cmp', [saved, to]);
        rmSync(saved);
    }
    await context.close();
});
