// The demo page in headless chromium: it loads without a console error, denoises the bundled
// example (decoded at its own 44.1 kHz) exactly as the native tool does, within 1 LSB, and
// leaves a screenshot in the artifacts folder.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { EXAMPLE, largestStepDifference, nativeDenoiseFile } from '../support/native.js';
import { ARTIFACTS, decodePcm, openBrowser } from './browser.js';

let chromium;
before(async () => {
    chromium = await openBrowser();
});
after(async () => {
    await chromium?.close();
});

test('the demo page loads, denoises the example like the native tool, and is pictured', async () => {
    const { page, problems } = await chromium.page('demo/');
    await page.evaluate(() => window.pelvarDemo.ready);
    const run = await page.evaluate(() => window.pelvarDemo.openExample());
    assert.equal(run.seconds, 8);
    assert.ok(run.realTime > 1, `speed stated: ${run.realTime}`);

    const result = await page.evaluate(async () => {
        const { toPcmBase64 } = await import('/test/browser/harness.js');
        const { output } = window.pelvarDemo.state;
        return { sampleRate: output.sampleRate, channels: output.channels.map(toPcmBase64) };
    });
    assert.equal(result.sampleRate, 44100);
    const native = nativeDenoiseFile(EXAMPLE, { strength: 0.5, mode: 0 });
    for (let c = 0; c < 2; c++) {
        const ours = Float32Array.from(decodePcm(result.channels[c]), (v) => v / 32768);
        const difference = largestStepDifference(ours, native.channels[c]);
        assert.ok(difference <= 1, `channel ${c}: ${difference} LSB`);
    }

    const status = await page.$eval('#status', (e) => e.textContent);
    assert.match(status, /real time/);
    const facts = await page.$eval('#facts', (e) => e.textContent);
    assert.match(facts, /Latency of the live node: \d+ frames/);
    assert.equal(await page.$eval('#download', (e) => e.href.startsWith('blob:')), true);
    await page.screenshot({ path: join(ARTIFACTS, 'demo-page.png'), fullPage: true });
    assert.deepEqual(problems, []);
});
