// Pelvar for the web: a stereo denoising AudioWorkletNode and a whole-buffer denoiser that
// runs off the main thread. Both run the library compiled to WebAssembly (dist/pelvar.wasm).
import { MODES, checkOptions, rateError, systemImports } from './engine.js';

export { MODES };

const DEFAULT_WASM_URL = new URL('../dist/pelvar.wasm', import.meta.url);
const WORKLET_URL = new URL('./worklet.js', import.meta.url);
const WORKER_URL = new URL('./worker.js', import.meta.url);

const isNode = typeof process !== 'undefined' && !!(process.versions && process.versions.node);

const wasmLoads = new Map();

/** The module's bytes, fetched (or read, in node) once per address. */
export function loadWasm(url = DEFAULT_WASM_URL) {
    const key = String(url);
    if (!wasmLoads.has(key)) {
        const load = isNode && key.startsWith('file:') ? readFileBytes(key) : fetchBytes(key);
        load.catch(() => wasmLoads.delete(key));
        wasmLoads.set(key, load);
    }
    return wasmLoads.get(key);
}

async function readFileBytes(url) {
    const { readFile } = await import('node:fs/promises');
    const data = await readFile(new URL(url));
    return data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
}

async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`pelvar: cannot load ${url} (${response.status})`);
    return response.arrayBuffer();
}

// An instance on the calling thread, compiled asynchronously (a main thread may not compile
// synchronously), only to answer questions about the module.
const probes = new Map();

function probe(url = DEFAULT_WASM_URL) {
    const key = String(url);
    if (!probes.has(key)) {
        const load = loadWasm(url)
            .then((bytes) => WebAssembly.instantiate(bytes, systemImports()))
            .then(({ instance }) => {
                instance.exports._initialize();
                return instance.exports;
            });
        load.catch(() => probes.delete(key));
        probes.set(key, load);
    }
    return probes.get(key);
}

/** Whether the node and denoise() run at `sampleRate`. */
export async function supportsRate(sampleRate, { wasmUrl } = {}) {
    const exports = await probe(wasmUrl);
    return typeof sampleRate === 'number' && exports.pelvar_web_rate_supported(sampleRate) === 1;
}

async function checkRate(sampleRate, wasmUrl) {
    if (!(await supportsRate(sampleRate, { wasmUrl }))) throw rateError(sampleRate);
}

const workletsAdded = new WeakMap();

function addWorklet(context) {
    if (!workletsAdded.has(context)) {
        workletsAdded.set(context, context.audioWorklet.addModule(WORKLET_URL));
    }
    return workletsAdded.get(context);
}

/**
 * A stereo denoising node for `context`: two channels in (a mono input feeds both) and two
 * out, `node.latency` frames behind its input. Its AudioParams `strength`, `mode` and `bypass`
 * (also settable as node.strength, node.mode, node.bypass) change it while it runs.
 */
export async function createPelvarNode(context, options = {}) {
    const { strength, mode } = checkOptions(options);
    await checkRate(context.sampleRate, options.wasmUrl);
    const [wasmBytes] = await Promise.all([loadWasm(options.wasmUrl), addWorklet(context)]);
    const node = new AudioWorkletNode(context, 'pelvar-processor', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        channelCount: 2,
        channelCountMode: 'explicit',
        channelInterpretation: 'speakers',
        parameterData: { strength, mode, bypass: options.bypass ? 1 : 0 },
        processorOptions: { wasmBytes },
    });
    const latency = await new Promise((resolve, reject) => {
        node.onprocessorerror = () => reject(new Error('pelvar: the worklet processor failed'));
        node.port.onmessage = (event) => {
            if (event.data && event.data.ready) resolve(event.data.latency);
        };
    });
    node.port.onmessage = null;
    const param = (name) => node.parameters.get(name);
    Object.defineProperties(node, {
        latency: { value: latency, enumerable: true },
        strength: {
            get: () => param('strength').value,
            set: (value) => {
                param('strength').value = checkOptions({ strength: value }).strength;
            },
        },
        mode: {
            get: () => Math.round(param('mode').value),
            set: (value) => {
                param('mode').value = checkOptions({ mode: value }).mode;
            },
        },
        bypass: {
            get: () => param('bypass').value >= 0.5,
            set: (value) => {
                param('bypass').value = value ? 1 : 0;
            },
        },
        close: {
            value: () => {
                node.disconnect();
                node.port.postMessage('close');
            },
        },
    });
    return node;
}

async function startWorker() {
    if (!isNode) return new Worker(WORKER_URL, { type: 'module' });
    const { Worker: NodeWorker } = await import('node:worker_threads');
    return new NodeWorker(WORKER_URL);
}

/**
 * Denoises whole buffers off the main thread. `channels`: one Float32Array per channel, all
 * of one length; returns as many new arrays of that length, time-aligned with the input.
 */
export async function denoise(channels, sampleRate, options = {}) {
    const { strength, mode } = checkOptions(options);
    await checkRate(sampleRate, options.wasmUrl);
    if (!Array.isArray(channels) || channels.length === 0) {
        throw new TypeError('pelvar: channels must be a non-empty array of Float32Array');
    }
    for (const channel of channels) {
        if (!(channel instanceof Float32Array) || channel.length !== channels[0].length) {
            throw new TypeError('pelvar: every channel must be a Float32Array of the same length');
        }
    }
    const wasmBytes = await loadWasm(options.wasmUrl);
    const worker = await startWorker();
    try {
        const reply = await new Promise((resolve, reject) => {
            const onMessage = (event) => resolve(isNode ? event : event.data);
            const onError = (error) => reject(error instanceof Error ? error : new Error(String(error.message)));
            if (isNode) {
                worker.once('message', onMessage);
                worker.once('error', onError);
                worker.once('exit', (code) => reject(new Error(`pelvar: the worker stopped (${code})`)));
            } else {
                worker.onmessage = onMessage;
                worker.onerror = onError;
                worker.onmessageerror = () => reject(new Error('pelvar: the worker could not read the job'));
            }
            worker.postMessage({ wasmBytes, channels, sampleRate, options: { strength, mode } });
        });
        if (reply.error) throw new Error(reply.error);
        return reply.channels;
    } finally {
        worker.terminate();
    }
}
