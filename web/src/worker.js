// The worker behind denoise(): runs in a browser's module worker or in a node worker thread,
// takes one job, answers with the denoised channels (transferred) or an error message.
import { denoiseChannels } from './denoise-core.js';

function answer(job, reply) {
    try {
        const channels = denoiseChannels(job.wasmBytes, job.channels, job.sampleRate, job.options);
        reply({ channels }, channels.map((c) => c.buffer));
    } catch (error) {
        reply({ error: String(error && error.message ? error.message : error) }, []);
    }
}

if (typeof self !== 'undefined' && typeof self.postMessage === 'function') {
    self.onmessage = (event) => answer(event.data, (m, t) => self.postMessage(m, t));
} else {
    const { parentPort } = await import('node:worker_threads');
    parentPort.once('message', (job) => answer(job, (m, t) => parentPort.postMessage(m, t)));
}
