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

test('the download is the denoised example as a 16-bit stereo WAV of the same length', async () => {
    const { page, problems } = await chromium.page('demo/');
    await page.evaluate(() => window.pelvarDemo.ready);
    await page.evaluate(() => window.pelvarDemo.openExample());
    const wav = await page.evaluate(async () => {
        const bytes = await (await fetch(document.getElementById('download').href)).arrayBuffer();
        const view = new DataView(bytes);
        return { size: bytes.byteLength, channels: view.getUint16(22, true), rate: view.getUint32(24, true), bits: view.getUint16(34, true) };
    });
    assert.deepEqual(wav, { size: 44 + 8 * 44100 * 4, channels: 2, rate: 44100, bits: 16 });
    assert.deepEqual(problems, []);
});

test('A/B playback plays both versions together and switches between them', async () => {
    const { page, problems } = await chromium.page('demo/');
    await page.evaluate(() => window.pelvarDemo.ready);
    await page.evaluate(() => window.pelvarDemo.openExample());
    await page.click('#play');
    const gains = () => page.evaluate(() => {
        const { playback } = window.pelvarDemo.state;
        return playback && { in: playback.gains.in.gain.value, out: playback.gains.out.gain.value, state: playback.context.state };
    });
    await page.waitForFunction(() => window.pelvarDemo.state.playback?.context.state === 'running');
    assert.deepEqual(await gains(), { in: 0, out: 1, state: 'running' });
    await page.click('input[name="ab"][value="in"]');
    await page.waitForFunction(() => window.pelvarDemo.state.playback.gains.in.gain.value > 0.99);
    const switched = await gains();
    assert.ok(switched.out < 0.01, `denoised gain after the switch: ${switched.out}`);
    await page.click('#play');
    assert.equal(await gains(), null);
    assert.equal(await page.$eval('#play', (e) => e.textContent), 'Play');
    assert.deepEqual(problems, []);
});

test('live mode runs the microphone through the node and stops again', async () => {
    const { page, problems } = await chromium.page('demo/');
    await page.evaluate(() => window.pelvarDemo.ready);
    await page.click('#live');
    await page.waitForFunction(() => /Running at|could not start/.test(document.getElementById('live-status').textContent));
    const status = await page.$eval('#live-status', (e) => e.textContent);
    assert.match(status, /Running at \d+ Hz: the denoiser's latency is \d+ frames \(\d+\.\d ms\)/);
    const running = await page.evaluate(async () => {
        const { live } = window.pelvarDemo.state;
        live.node.strength = 0.9;
        live.node.bypass = true;
        const before = live.context.currentTime;
        await new Promise((resolve) => setTimeout(resolve, 300));
        return { state: live.context.state, advanced: live.context.currentTime > before, strength: live.node.strength, bypass: live.node.bypass };
    });
    assert.deepEqual(running, { state: 'running', advanced: true, strength: Math.fround(0.9), bypass: true });
    await page.click('#live');
    await page.waitForFunction(() => document.getElementById('live-status').textContent === 'Off.');
    assert.deepEqual(problems, []);
});
