// The WebAssembly module itself: the modes it accepts, its C interface, its latency.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { MODES, supportsRate } from '../src/index.js';
import { PelvarStream } from '../src/engine.js';

const bytes = readFileSync(new URL('../dist/pelvar.wasm', import.meta.url));
const PELVAR_OK = 0;
const PELVAR_FAIL = 0x80004005 | 0;
// The library's published streaming latency (include/pelvar/pelvar.h).
const STREAM_LATENCY = 3233;

test('the package lists exactly the modes the library accepts', () => {
    const stream = new PelvarStream(bytes, 48000);
    const c = stream.exports;
    const slot = c.malloc(4);
    assert.equal(c.pelvar_create(slot), PELVAR_OK);
    const engine = new Uint32Array(c.memory.buffer, slot, 1)[0];
    assert.equal(c.pelvar_init(engine, 48000), PELVAR_OK);
    const accepted = [];
    for (let mode = -1; mode <= 16; mode++) {
        if (c.pelvar_set_mode(engine, mode) === PELVAR_OK) accepted.push(mode);
    }
    c.pelvar_destroy(engine);
    c.free(slot);
    assert.deepEqual(accepted, [...MODES]);
});

test('streams at the engine rates with the published latency; a stream exists where the rate is supported', async () => {
    for (const rate of [44100, 48000]) {
        assert.equal(await supportsRate(rate), true);
        const stream = new PelvarStream(bytes, rate);
        assert.equal(stream.latency, STREAM_LATENCY);
        stream.destroy();
    }
    for (const rate of [0, -48000, NaN, 7999, 32000, 96000, 192001]) {
        if (await supportsRate(rate)) new PelvarStream(bytes, rate).destroy();
        else assert.throws(() => new PelvarStream(bytes, rate), RangeError);
    }
});

test('a stream returns its input delayed by exactly the latency (impulse at strength 0)', () => {
    const stream = new PelvarStream(bytes, 48000);
    stream.setStrength(0);
    const total = 3 * stream.capacity;
    const at = 5000;
    let peak = { value: 0, index: -1 };
    for (let start = 0; start < total; start += stream.capacity) {
        stream.inLeft.fill(0);
        stream.inRight.fill(0);
        if (at >= start && at < start + stream.capacity) {
            stream.inLeft[at - start] = 0.5;
            stream.inRight[at - start] = 0.5;
        }
        stream.run(stream.capacity);
        for (let i = 0; i < stream.capacity; i++) {
            if (Math.abs(stream.outLeft[i]) > peak.value) peak = { value: Math.abs(stream.outLeft[i]), index: start + i };
        }
    }
    stream.destroy();
    assert.equal(peak.index, at + STREAM_LATENCY);
});

test('running out of module memory fails engine creation cleanly, and memory comes back', () => {
    const c = new PelvarStream(bytes, 48000).exports;
    const slot = c.malloc(4);
    const engines = [];
    let status = PELVAR_OK;
    // The module's memory is capped (256 MB), so this ends after about a hundred engines; a
    // failure must come back as a status (the factory catches the allocation failure), not a
    // trap.
    while (engines.length < 1000) {
        status = c.pelvar_create(slot);
        if (status !== PELVAR_OK) break;
        engines.push(new Uint32Array(c.memory.buffer, slot, 1)[0]);
    }
    assert.equal(status, PELVAR_FAIL);
    assert.ok(engines.length > 10, `${engines.length} engines`);
    engines.forEach((e) => c.pelvar_destroy(e));
    assert.equal(c.pelvar_create(slot), PELVAR_OK);
    c.pelvar_destroy(new Uint32Array(c.memory.buffer, slot, 1)[0]);
    c.free(slot);
});
