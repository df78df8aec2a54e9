// Whole buffers through one stream, time-aligned: the stream's output runs a constant latency
// behind its input, so the input is followed by that many frames of silence and the first
// `latency` output frames are dropped. Channels go through in pairs (1+2, 3+4, ...); a single
// or odd last channel feeds both sides of its engine and comes back once.
import { PelvarStream } from './engine.js';

export function denoiseChannels(wasmBytes, channels, sampleRate, { strength, mode }) {
    const stream = new PelvarStream(wasmBytes, sampleRate);
    try {
        const results = [];
        for (let first = 0; first < channels.length; first += 2) {
            const pair = channels.slice(first, first + 2);
            if (first > 0) stream.restart();
            stream.setStrength(strength);
            stream.setMode(mode);
            results.push(...denoisePair(stream, pair));
        }
        return results;
    } finally {
        stream.destroy();
    }
}

function denoisePair(stream, pair) {
    const length = pair[0].length;
    const left = pair[0];
    const right = pair.length > 1 ? pair[1] : pair[0];
    const outputs = pair.map(() => new Float32Array(length));
    const total = length + stream.latency;
    for (let start = 0; start < total; start += stream.capacity) {
        const frames = Math.min(stream.capacity, total - start);
        fillInput(stream.inLeft, left, start, frames);
        fillInput(stream.inRight, right, start, frames);
        stream.run(frames);
        // Output frame `start + i` is input frame `start + i - latency`.
        const from = Math.max(0, stream.latency - start);
        const to = frames;
        for (let c = 0; c < outputs.length; c++) {
            const source = c === 0 ? stream.outLeft : stream.outRight;
            const target = outputs[c];
            const offset = start - stream.latency;
            if (from < to) target.set(source.subarray(from, to), offset + from);
        }
    }
    return outputs;
}

function fillInput(target, source, start, frames) {
    const available = Math.max(0, Math.min(frames, source.length - start));
    if (available > 0) target.set(source.subarray(start, start + available));
    target.fill(0, available, frames);
}
