// The AudioWorklet node in headless chromium, rendered in OfflineAudioContexts: the library's
// output exactly one reported latency late, bypass, parameter changes while rendering, mono
// input, and non-finite input.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { EXAMPLE, nativeDenoiseFile } from '../support/native.js';
import { decodePcm, openBrowser } from './browser.js';

let chromium;
let page;
let problems;
before(async () => {
    chromium = await openBrowser();
    ({ page, problems } = await chromium.page('test/browser/blank.html'));
});
after(async () => {
    assert.deepEqual(problems, []);
    await chromium?.close();
});

test('renders the native library output delayed by exactly node.latency', async () => {
    const result = await page.evaluate(async () => {
        const h = await import('/test/browser/harness.js');
        const input = await h.decodeExample(44100);
        const frames = input[0].length;
        const { output, latency } = await h.render(input, 44100, frames + 4000);
        const leading = output.map((c) => c.subarray(0, latency).some((v) => v !== 0));
        return {
            latency,
            leading,
            channels: output.map((c) => h.toPcmBase64(c.subarray(latency, latency + frames))),
        };
    });
    assert.equal(result.latency, 3233);
    assert.deepEqual(result.leading, [false, false], 'silence before the latency');
    const native = nativeDenoiseFile(EXAMPLE, { strength: 0.5, mode: 0 });
    for (let c = 0; c < 2; c++) {
        const ours = decodePcm(result.channels[c]);
        let largest = 0;
        for (let i = 0; i < ours.length; i++) largest = Math.max(largest, Math.abs(ours[i] - native.channels[c][i]));
        assert.ok(largest <= 1, `channel ${c}: ${largest} LSB`);
    }
});

test('bypass returns the input delayed by the same latency, also when switched on while running', async () => {
    const r = await page.evaluate(async () => {
        const h = await import('/test/browser/harness.js');
        const rate = 48000;
        const input = [h.noisyTone(2 * rate, rate, 1), h.noisyTone(2 * rate, rate, 2)];
        const frames = 2 * rate;
        const delayedInput = (output, latency, from) => {
            let worst = 0;
            for (let c = 0; c < 2; c++) {
                for (let i = from; i < frames; i++) worst = Math.max(worst, Math.abs(output[c][i] - input[c][i - latency]));
            }
            return worst;
        };
        const bypassed = await h.render(input, rate, frames, { bypass: true });
        const denoised = await h.render(input, rate, frames);
        const switched = await h.render(input, rate, frames, {}, (node) => {
            node.parameters.get('bypass').setValueAtTime(1, 1);
        });
        // The switch crossfades over 512 frames from the quantum that sees it.
        const fadeEnd = rate + 128 + 512;
        return {
            latency: bypassed.latency,
            silentStart: bypassed.output[0].subarray(0, bypassed.latency).every((v) => v === 0),
            bypassed: delayedInput(bypassed.output, bypassed.latency, bypassed.latency),
            beforeSwitch: denoised.output[0].subarray(0, rate).every((v, i) => v === switched.output[0][i]),
            afterSwitch: delayedInput(switched.output, switched.latency, fadeEnd),
        };
    });
    assert.deepEqual(r, { latency: 3233, silentStart: true, bypassed: 0, beforeSwitch: true, afterSwitch: 0 });
});

test('strength and mode changes during rendering take effect', async () => {
    const r = await page.evaluate(async () => {
        const h = await import('/test/browser/harness.js');
        const rate = 48000;
        const input = [h.noisyTone(6 * rate, rate, 1), h.noisyTone(6 * rate, rate, 2)];
        const frames = 6 * rate;
        const steady = await h.render(input, rate, frames, { strength: 0.3 });
        const changed = await h.render(input, rate, frames, { strength: 0.3 }, (node, context) => {
            node.parameters.get('strength').setValueAtTime(1, 2);
            node.parameters.get('mode').setValueAtTime(1, 4);
        });
        const strengthOnly = await h.render(input, rate, frames, { strength: 0.3 }, (node) => {
            node.parameters.get('strength').setValueAtTime(1, 2);
        });
        const energy = (c, from, to) => {
            let e = 0;
            for (let i = Math.round(from * rate); i < to * rate; i++) e += c[i] * c[i];
            return e;
        };
        // Energy below 200 Hz: a one-pole low-pass, far from the tone.
        const lowEnergy = (c, from, to) => {
            let y = 0;
            let e = 0;
            const a = Math.exp((-2 * Math.PI * 200) / rate);
            for (let i = 0; i < to * rate; i++) {
                y = a * y + (1 - a) * c[i];
                if (i >= from * rate) e += y * y;
            }
            return e;
        };
        const firstDifference = (a, b) => a[0].findIndex((v, i) => v !== b[0][i]);
        return {
            latency: changed.latency,
            strengthAt: firstDifference(steady.output, strengthOnly.output),
            modeAt: firstDifference(strengthOnly.output, changed.output),
            // 3.6-3.95 s of output is input from a stretch without the tone: noise only.
            quieter: energy(changed.output[0], 3.6, 3.95) / energy(steady.output[0], 3.6, 3.95),
            lowCut: lowEnergy(changed.output[0], 5, 6) / lowEnergy(strengthOnly.output[0], 5, 6),
        };
    });
    const rate = 48000;
    // A change at time t reaches output frames after t (earlier ones are out already) and
    // at most a latency and a hop later.
    for (const [at, seconds] of [[r.strengthAt, 2], [r.modeAt, 4]]) {
        assert.ok(at >= seconds * rate && at <= seconds * rate + r.latency + 1024, `changed at ${at}`);
    }
    assert.ok(r.quieter < 0.5, `strength 1 against 0.3: energy ratio ${r.quieter}`);
    assert.ok(r.lowCut < 0.5, `mode 1 against 0: low-band energy ratio ${r.lowCut}`);
});

test('a mono input feeds both channels', async () => {
    const same = await page.evaluate(async () => {
        const h = await import('/test/browser/harness.js');
        const x = h.noisyTone(44100, 44100, 5);
        const mono = await h.render([x], 44100, 44100);
        const stereo = await h.render([x, x], 44100, 44100);
        const equal = (a, b) => a.every((v, i) => v === b[i]);
        return equal(mono.output[0], stereo.output[0]) && equal(mono.output[1], stereo.output[1]);
    });
    assert.equal(same, true);
});

test('NaN and infinite input: the output stays finite and the stream recovers', async () => {
    const r = await page.evaluate(async () => {
        const h = await import('/test/browser/harness.js');
        const rate = 48000;
        const clean = [h.noisyTone(4 * rate, rate, 1), h.noisyTone(4 * rate, rate, 2)];
        const broken = clean.map((c) => c.slice());
        broken[0].fill(NaN, rate, rate + 4800);
        broken[1].fill(Infinity, rate, rate + 4800);
        broken[1][rate + 5000] = -Infinity;
        const a = await h.render(broken, rate, 4 * rate);
        const b = await h.render(clean, rate, 4 * rate);
        const finite = a.output.every((c) => c.every(Number.isFinite));
        // After the engine's memory of the bad stretch has passed, the two renders agree again
        // up to the analyzer's slowly adapting noise profile.
        let difference = 0;
        let level = 0;
        for (let i = 3 * rate; i < 4 * rate; i++) {
            difference += (a.output[0][i] - b.output[0][i]) ** 2;
            level += b.output[0][i] ** 2;
        }
        return { finite, relative: Math.sqrt(difference / level), level };
    });
    assert.equal(r.finite, true);
    assert.ok(r.level > 0);
    assert.ok(r.relative < 0.5, `recovered to ${r.relative} relative difference`);
});

test('a context at 96000 Hz renders aligned after the reported latency', async () => {
    const r = await page.evaluate(async () => {
        const h = await import('/test/browser/harness.js');
        const rate = 96000;
        const input = [h.noisyTone(rate, rate, 1), h.noisyTone(rate, rate, 2)];
        const { output, latency } = await h.render(input, rate, rate + 8000, { strength: 0 });
        let best = { lag: -1, score: -Infinity };
        for (let lag = latency - 50; lag <= latency + 50; lag++) {
            let s = 0;
            for (let i = 0; i < rate - 100; i += 7) s += output[0][i + lag] * input[0][i];
            if (s > best.score) best = { lag, score: s };
        }
        return { latency, lag: best.lag };
    });
    assert.equal(r.latency, 6648); // the engine's 3233 frames at 48 kHz and both converters
    assert.equal(r.lag, r.latency);
});
