// The AudioWorklet processor behind createPelvarNode: one module instance and one stream per
// node, compiled synchronously here from the bytes the node was given. process() allocates
// nothing: the input goes straight into the module's buffers and the output comes straight
// out of them.
import { PelvarStream } from './engine.js';

// Audio run through the engine before the node streams, so that its first real render calls
// do not wait for the runtime to compile and optimise the engine's code paths. Measured in
// node on a fresh instance, 128-frame calls: without it a dozen of the first 500 take 4 to
// 14 ms (a render quantum at 48 kHz lasts 2.7 ms); after 2 s of audio (about 50 ms of work
// here) one takes 1 ms and the rest stay far below. A quiet two-tone signal takes the
// engine's ordinary paths, which digital silence would partly skip.
const WARM_UP_SECONDS = 2;
const WARM_UP_LEVEL = 0.05;

class PelvarProcessor extends AudioWorkletProcessor {
    static get parameterDescriptors() {
        return [
            { name: 'strength', defaultValue: 0.5, minValue: 0, maxValue: 1, automationRate: 'k-rate' },
            { name: 'mode', defaultValue: 0, minValue: 0, maxValue: 15, automationRate: 'k-rate' },
            { name: 'bypass', defaultValue: 0, minValue: 0, maxValue: 1, automationRate: 'k-rate' },
        ];
    }

    constructor(options) {
        super();
        const { wasmBytes } = options.processorOptions;
        this.stream = new PelvarStream(wasmBytes, sampleRate);
        this.warmUp();
        this.strength = -1;
        this.mode = -1;
        this.bypass = -1;
        this.open = true;
        this.port.onmessage = (event) => {
            if (event.data === 'close') this.open = false;
        };
        this.port.postMessage({ ready: true, latency: this.stream.latency });
    }

    warmUp() {
        const s = this.stream;
        const quantum = 128;
        for (let i = 0; i < quantum; i++) {
            s.inLeft[i] = WARM_UP_LEVEL * Math.sin(0.37 * i);
            s.inRight[i] = WARM_UP_LEVEL * Math.sin(1.91 * i);
        }
        for (let frames = 0; frames < WARM_UP_SECONDS * sampleRate; frames += quantum) s.run(quantum);
        s.restart();
    }

    applyParameters(parameters) {
        const s = this.stream;
        const strength = parameters.strength[0];
        if (strength !== this.strength) {
            this.strength = strength;
            s.setStrength(strength);
        }
        const mode = Math.round(parameters.mode[0]);
        if (mode !== this.mode) {
            this.mode = mode;
            s.setMode(mode); // values that are not modes leave the mode as it was
        }
        const bypass = parameters.bypass[0] >= 0.5 ? 1 : 0;
        if (bypass !== this.bypass) {
            this.bypass = bypass;
            s.setEnabled(bypass === 0);
        }
    }

    process(inputs, outputs, parameters) {
        if (!this.open) {
            this.stream.destroy();
            return false;
        }
        const s = this.stream;
        const input = inputs[0];
        const output = outputs[0];
        const frames = output[0].length;
        this.applyParameters(parameters);

        if (input.length === 0) {
            s.inLeft.fill(0, 0, frames);
            s.inRight.fill(0, 0, frames);
        } else {
            // Non-finite and out-of-range samples are the stream's to handle: it makes them
            // safe before the engine, the converters or the bypass see them.
            s.inLeft.set(input[0]);
            s.inRight.set(input.length > 1 ? input[1] : input[0]);
        }
        s.run(frames);
        const left = output[0];
        const right = output.length > 1 ? output[1] : null;
        const outLeft = s.outLeft;
        const outRight = s.outRight;
        for (let i = 0; i < frames; i++) left[i] = outLeft[i];
        if (right) for (let i = 0; i < frames; i++) right[i] = outRight[i];
        return true;
    }
}

registerProcessor('pelvar-processor', PelvarProcessor);
