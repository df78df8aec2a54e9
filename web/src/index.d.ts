// Type declarations of the pelvar package.

/** The library's modes: 0 standard, 1 low cut, 2 auto capture, 4 plain, 8 tracked. */
export type PelvarMode = 0 | 1 | 2 | 4 | 8;

export declare const MODES: readonly PelvarMode[];

/** Whether the node and denoise() run at `sampleRate` (today 44100 and 48000 Hz). */
export declare function supportsRate(sampleRate: number, options?: { wasmUrl?: string | URL }): Promise<boolean>;

export interface PelvarOptions {
    /** Amount of reduction, 0 (none) to 1 (most); default 0.5. */
    strength?: number;
    /** Default 0. */
    mode?: PelvarMode;
    /** Where pelvar.wasm is; default: beside the package's sources (dist/pelvar.wasm). */
    wasmUrl?: string | URL;
}

export interface PelvarNodeOptions extends PelvarOptions {
    /** Start bypassed: the input comes out unchanged, delayed by the same latency. */
    bypass?: boolean;
}

/** The node createPelvarNode returns: an AudioWorkletNode with the denoiser's controls. */
export interface PelvarNode extends AudioWorkletNode {
    /** Constant latency in frames: output frame i is the processing of input frame i - latency. */
    readonly latency: number;
    /** The `strength` AudioParam's value, 0..1 (RangeError outside). */
    strength: number;
    /** The `mode` AudioParam's value (RangeError for a value that is not a mode). */
    mode: PelvarMode;
    /** The `bypass` AudioParam as a flag. */
    bypass: boolean;
    /** Disconnects the node and frees its engine. */
    close(): void;
}

/**
 * A stereo denoising AudioWorkletNode for `context` (two channels in, a mono input feeding
 * both, two out). Its AudioParams `strength`, `mode` and `bypass` can be automated. Rejects
 * with a RangeError for a context rate the engine does not run at or a bad option.
 */
export declare function createPelvarNode(
    context: BaseAudioContext,
    options?: PelvarNodeOptions,
): Promise<PelvarNode>;

/**
 * Denoises whole buffers in a worker: one Float32Array per channel (pairs of channels go
 * through one stereo engine, a single or odd last channel through both sides of one), and
 * resolves to new arrays of the same length, time-aligned with the input.
 */
export declare function denoise(
    channels: Float32Array[],
    sampleRate: number,
    options?: PelvarOptions,
): Promise<Float32Array[]>;

/** The module's bytes, fetched (or read from disk in node) once per address. */
export declare function loadWasm(url?: string | URL): Promise<ArrayBuffer>;
