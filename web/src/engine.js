// The WebAssembly module, instantiated synchronously from its bytes: the one piece shared by
// the AudioWorklet processor, the denoising worker and node. Synchronous, because inside an
// AudioWorklet an asynchronous compilation finishes only after rendering has started, and the
// node would render silence until then. Each caller gets an instance of its own.

// The module is standalone: besides its memory it needs only these system calls, none of
// which it makes while denoising (the library prints and reads nothing).
const NO_SYSTEM = 52; // ENOSYS

export function systemImports(onMemoryGrowth = () => {}) {
    return {
        env: { emscripten_notify_memory_growth: onMemoryGrowth },
        wasi_snapshot_preview1: {
            proc_exit: (code) => {
                throw new Error(`pelvar: the module exited (${code})`);
            },
            fd_close: () => NO_SYSTEM,
            fd_write: () => NO_SYSTEM,
            fd_seek: () => NO_SYSTEM,
        },
    };
}

// Buffer indices of the stream interface (web/wasm/WebStream.h).
const IN_LEFT = 0;
const IN_RIGHT = 1;
const OUT_LEFT = 2;
const OUT_RIGHT = 3;

/**
 * A denoising stream at one rate inside its own module instance: four float buffers in the
 * module's memory (two in, two out), `capacity` frames each, and run(frames).
 */
export class PelvarStream {
    constructor(wasmBytes, sampleRate) {
        const module = new WebAssembly.Module(wasmBytes);
        this.memoryGrew = false;
        const instance = new WebAssembly.Instance(
            module,
            systemImports(() => {
                this.memoryGrew = true;
            }),
        );
        this.exports = instance.exports;
        this.exports._initialize();
        this.handle = this.exports.pelvar_web_stream_create(sampleRate);
        if (this.handle === 0) {
            throw this.exports.pelvar_web_rate_supported(sampleRate)
                ? new Error('pelvar: out of memory for a stream')
                : rateError(sampleRate);
        }
        this.capacity = this.exports.pelvar_web_stream_capacity();
        this.latency = this.exports.pelvar_web_stream_latency(this.handle);
        this.mapBuffers();
    }

    // Views on the module's memory; only memory growth (never during a stream: everything is
    // allocated at creation) detaches them.
    mapBuffers() {
        const memory = this.exports.memory.buffer;
        const view = (index) =>
            new Float32Array(
                memory,
                this.exports.pelvar_web_stream_buffer(this.handle, index),
                this.capacity,
            );
        this.inLeft = view(IN_LEFT);
        this.inRight = view(IN_RIGHT);
        this.outLeft = view(OUT_LEFT);
        this.outRight = view(OUT_RIGHT);
        this.memoryGrew = false;
    }

    // Processes `frames` frames from inLeft/inRight into outLeft/outRight.
    run(frames) {
        this.exports.pelvar_web_stream_run(this.handle, frames);
        if (this.memoryGrew) this.mapBuffers();
    }

    setStrength(strength) {
        this.exports.pelvar_web_stream_set_strength(this.handle, strength);
    }

    setMode(mode) {
        this.exports.pelvar_web_stream_set_mode(this.handle, mode);
    }

    setEnabled(enabled) {
        this.exports.pelvar_web_stream_set_enabled(this.handle, enabled ? 1 : 0);
    }

    restart() {
        this.exports.pelvar_web_stream_restart(this.handle);
    }

    destroy() {
        if (this.handle !== 0) this.exports.pelvar_web_stream_destroy(this.handle);
        this.handle = 0;
    }
}

export function rateError(sampleRate) {
    return new RangeError(`pelvar: cannot denoise at ${sampleRate} Hz`);
}

// The library's modes: 0 standard, 1 low cut, 2 auto capture, 4 plain, 8 tracked.
export const MODES = Object.freeze([0, 1, 2, 4, 8]);

export function checkOptions({ strength = 0.5, mode = 0 } = {}) {
    if (typeof strength !== 'number' || !(strength >= 0 && strength <= 1)) {
        throw new RangeError(`pelvar: strength must be a number from 0 to 1, not ${strength}`);
    }
    if (!MODES.includes(mode)) {
        throw new RangeError(`pelvar: mode must be one of ${MODES.join(', ')}, not ${mode}`);
    }
    return { strength, mode };
}
