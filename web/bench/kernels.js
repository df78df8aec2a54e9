// Timed loops shared by the node and browser halves of the speed bench. Each returns the
// real-time factor: seconds of stereo audio per second of wall time, best of `repeats`, after
// one uncounted run that lets the runtime compile and optimise the module's code.
import { noisyTone } from '../test/support/signals.js';

const PELVAR_OK = 0;

// Tone bursts over noise (the tests' signal), interleaved 16-bit stereo.
function signal(frames, rate) {
    const channels = [noisyTone(frames, rate, 1), noisyTone(frames, rate, 2)];
    const pcm = new Int16Array(2 * frames);
    for (let i = 0; i < frames; i++) {
        for (let c = 0; c < 2; c++) pcm[2 * i + c] = Math.round(channels[c][i] * 32767);
    }
    return pcm;
}

// The C interface, as the native process_bench drives it: blocks of `block` pairs.
export function cInterface(exports, { rate = 48000, block = 512, seconds = 20, repeats = 3, now }) {
    const frames = seconds * rate;
    const input = signal(frames, rate);
    const slot = exports.malloc(4);
    const inPtr = exports.malloc(block * 4);
    const outPtr = exports.malloc(block * 4);
    const countPtr = exports.malloc(4);
    if (exports.pelvar_create(slot) !== PELVAR_OK) throw new Error('pelvar_create failed');
    const engine = new Uint32Array(exports.memory.buffer, slot, 1)[0];
    let best = 0;
    for (let r = -1; r < repeats; r++) {
        exports.pelvar_init(engine, rate);
        exports.pelvar_set_level(engine, 0.5);
        const heap = new Int16Array(exports.memory.buffer);
        const started = now();
        for (let start = 0; start + block <= frames; start += block) {
            heap.set(input.subarray(2 * start, 2 * (start + block)), inPtr / 2);
            exports.pelvar_process(engine, inPtr, block, outPtr, block, countPtr);
        }
        if (r >= 0) best = Math.max(best, seconds / ((now() - started) / 1000));
    }
    exports.pelvar_destroy(engine);
    [slot, inPtr, outPtr, countPtr].forEach((p) => exports.free(p));
    return best;
}

// The stream the worklet runs (float in and out, constant latency), in render quanta.
export function stream(PelvarStream, bytes, { rate = 48000, quantum = 128, seconds = 20, repeats = 3, now }) {
    const frames = seconds * rate;
    const pcm = signal(frames, rate);
    const left = Float32Array.from({ length: frames }, (_, i) => pcm[2 * i] / 32768);
    const right = Float32Array.from({ length: frames }, (_, i) => pcm[2 * i + 1] / 32768);
    let best = 0;
    for (let r = -1; r < repeats; r++) {
        const s = new PelvarStream(bytes, rate);
        const started = now();
        for (let start = 0; start + quantum <= frames; start += quantum) {
            s.inLeft.set(left.subarray(start, start + quantum));
            s.inRight.set(right.subarray(start, start + quantum));
            s.run(quantum);
        }
        if (r >= 0) best = Math.max(best, seconds / ((now() - started) / 1000));
        s.destroy();
    }
    return best;
}
