// Debian's chromium, headless, driven by puppeteer-core over the demo server. The browser is
// the system's (CHROMIUM overrides the path); nothing here downloads one.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { startServer } from '../../demo/serve.js';

export const ARTIFACTS = process.env.PELVAR_WEB_ARTIFACTS || fileURLToPath(new URL('../../artifacts/', import.meta.url));

export async function openBrowser() {
    const profile = mkdtempSync(join(tmpdir(), 'pelvar-chromium-'));
    const args = [
        '--headless=new',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        '--autoplay-policy=no-user-gesture-required',
        // A generated microphone, granted without asking, for the page's live mode.
        '--use-fake-device-for-media-stream',
        '--use-fake-ui-for-media-stream',
    ];
    // The sandbox needs an unprivileged user; as root chromium refuses to start with it.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const { server, url } = await startServer();
    const browser = await puppeteer.launch({
        executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
        headless: true,
        userDataDir: profile,
        args,
    });
    mkdirSync(ARTIFACTS, { recursive: true });
    return {
        url,
        browser,
        // A page with every console error, page error and failed request collected.
        async page(path) {
            const page = await browser.newPage();
            const problems = [];
            page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
            page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
            page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
            page.on('response', (r) => r.status() >= 400 && problems.push(`HTTP ${r.status()}: ${r.url()}`));
            await page.setViewport({ width: 1000, height: 1100 });
            await page.goto(url + path, { waitUntil: 'load' });
            return { page, problems };
        },
        async close() {
            await browser.close();
            server.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

// Float samples from the page travel as base64 of their 16-bit values.
export function decodePcm(base64) {
    const bytes = Buffer.from(base64, 'base64');
    return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 2);
}
