// Debian's Chromium, headless, driven by playwright-core; the page from file://
// or from a static server on 127.0.0.1 that lives as long as the test.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';

import { webDir } from './native.mjs';

export const pagePath = join(webDir, 'dist', 'tepsal.html');

// Screenshots go beside the test log: TEPSAL_WEB_OUTPUT, or web/test-output.
export const outputDir = process.env.TEPSAL_WEB_OUTPUT || join(webDir, 'test-output');
mkdirSync(outputDir, { recursive: true });

function chromiumPath() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    try {
        return execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
    } catch {
        return '/usr/bin/chromium';
    }
}

export async function launch(extraArgs = []) {
    const executablePath = chromiumPath();
    if (!existsSync(executablePath)) throw new Error(`no Chromium at ${executablePath}`);
    // The machine may have no network: these keep Chromium from trying to reach one.
    return chromium.launch({
        executablePath,
        args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--no-first-run', ...extraArgs],
    });
}

// Serves the page alone; every request it gets is recorded.
export async function serve() {
    const requests = [];
    const server = createServer((request, response) => {
        requests.push(request.url);
        if (request.url !== '/' && request.url !== '/tepsal.html') {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        createReadStream(pagePath).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/tepsal.html`;
    return {
        url,
        requests,
        close: () => new Promise((resolve) => server.close(resolve)),
    };
}

export const fileUrl = () => pathToFileURL(pagePath).href;

// A page with every request and every console complaint recorded.
export async function open(browser, url) {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    const seen = { requests: [], problems: [] };
    page.on('request', (request) => seen.requests.push(request.url()));
    page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warning') {
            seen.problems.push(message.text());
        }
    });
    page.on('pageerror', (error) => seen.problems.push(String(error)));
    await page.goto(url);
    await page.waitForSelector('body[data-state="ready"]', { timeout: 10000 });
    return { context, page, seen };
}
