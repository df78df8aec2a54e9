// denoise() in node: the WebAssembly build against the native tool, the options' errors, and
// the channel layouts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { MODES, denoise } from '../src/index.js';
import { largestStepDifference, nativeDenoise } from './support/native.js';
import { noise, noisyTone } from './support/signals.js';

const SECONDS = 3;

test('equals the native tool within 1 LSB at both rates and in every mode', async () => {
    for (const sampleRate of [44100, 48000]) {
        const length = SECONDS * sampleRate;
        const input = [noisyTone(length, sampleRate, 1), noisyTone(length, sampleRate, 2)];
        for (const mode of MODES) {
            const options = { strength: 0.7, mode };
            const [ours, native] = await Promise.all([
                denoise(input, sampleRate, options),
                nativeDenoise(input, sampleRate, options),
            ]);
            assert.equal(ours.length, 2);
            for (let c = 0; c < 2; c++) {
                const difference = largestStepDifference(ours[c], native.channels[c]);
                assert.ok(difference <= 1, `${sampleRate} Hz mode ${mode} channel ${c}: ${difference} LSB`);
            }
        }
    }
});

// Other rates go to 48 kHz and back through our resampler, the tool's through libsoxr: the
// two agree closely on band-limited material, and at strength 0 the engine is transparent,
// so that is where the outputs meet; denoised, the engine's frames also fall at other
// samples, and the outputs agree less (measured: -29 dB at 96 kHz, -27 dB at 32 kHz).
function bandLimited(length, sampleRate, seed) {
    const white = noise(length, seed, 0.2);
    const out = new Float32Array(length);
    const a = Math.exp((-2 * Math.PI * 2500) / sampleRate);
    const y = [0, 0, 0, 0];
    for (let i = 0; i < length; i++) {
        y[0] = a * y[0] + (1 - a) * white[i];
        for (let k = 1; k < 4; k++) y[k] = a * y[k] + (1 - a) * y[k - 1];
        const t = i / sampleRate;
        const tone = Math.floor(t * 2) % 2 === 0 ? 0.3 * Math.sin(2 * Math.PI * (300 + 40 * seed) * t) : 0;
        out[i] = Math.round((y[3] + tone) * 32768) / 32768;
    }
    return out;
}

function differenceDb(ours, native, margin) {
    let difference = 0;
    let level = 0;
    for (let c = 0; c < ours.length; c++) {
        for (let i = margin; i < ours[c].length - margin; i++) {
            const x = native.channels[c][i] / 32768;
            difference += (ours[c][i] - x) ** 2;
            level += x * x;
        }
    }
    return 10 * Math.log10(difference / level);
}

test('at other rates the output is time-aligned and close to the tool (both resample)', async () => {
    const cases = [
        // rate, strength, largest difference from the tool's output in dB
        [96000, 0, -60],
        [88200, 0, -40],
        [96000, 0.5, -20],
        [32000, 0.5, -20],
    ];
    for (const [sampleRate, strength, bound] of cases) {
        const length = 3 * sampleRate;
        const input = [bandLimited(length, sampleRate, 1), bandLimited(length, sampleRate, 2)];
        const options = { strength, mode: 0 };
        const ours = await denoise(input, sampleRate, options);
        assert.deepEqual(ours.map((c) => c.length), [length, length]);
        const native = await nativeDenoise(input, sampleRate, options);
        const db = differenceDb(ours, native, Math.round(0.2 * sampleRate));
        assert.ok(db < bound, `${sampleRate} Hz strength ${strength}: ${db.toFixed(1)} dB`);
    }
});

test('mono comes back as one channel, processed as both sides of a stereo pair', async () => {
    const mono = noisyTone(48000, 48000, 3);
    const [single] = await denoise([mono], 48000);
    const [left, right] = await denoise([mono, mono], 48000);
    assert.deepEqual(single, left);
    assert.deepEqual(single, right);
});

test('three channels go through as a pair and a mono channel', async () => {
    const channels = [1, 2, 3].map((seed) => noisyTone(24000, 48000, seed));
    const three = await denoise(channels, 48000);
    const pair = await denoise(channels.slice(0, 2), 48000);
    const [last] = await denoise(channels.slice(2), 48000);
    assert.deepEqual(three, [...pair, last]);
});

test('output keeps the length, also for short and empty buffers', async () => {
    for (const length of [0, 1, 1000, 8192 + 7]) {
        const out = await denoise([new Float32Array(length), new Float32Array(length)], 44100);
        assert.deepEqual(out.map((c) => c.length), [length, length]);
    }
});

test('NaN and infinities in the input leave the output finite', async () => {
    const input = noisyTone(48000, 48000, 4);
    input.fill(NaN, 10000, 12000);
    input[20000] = Infinity;
    input[20001] = -Infinity;
    const [out] = await denoise([input], 48000);
    assert.ok(out.every(Number.isFinite));
});

test('bad arguments are refused with a clear message', async () => {
    const ok = [new Float32Array(10)];
    const cases = [
        [[ok, 7999, {}], /7999 Hz/],
        [[ok, 192001, {}], /192001 Hz/],
        [[ok, 44100.5, {}], /44100.5 Hz/],
        [[ok, 48000, { strength: 1.5 }], /strength/],
        [[ok, 48000, { strength: NaN }], /strength/],
        [[ok, 48000, { mode: 3 }], /mode/],
        [[[], 48000, {}], /non-empty/],
        [[[new Float32Array(3), new Float32Array(4)], 48000, {}], /same length/],
        [[[new Float64Array(3)], 48000, {}], /Float32Array/],
    ];
    for (const [args, message] of cases) {
        await assert.rejects(denoise(...args), message);
    }
});
