// Loaded into the browser tests' page: renders through the node in OfflineAudioContexts and
// hands the results to the tests.
import { createPelvarNode, denoise } from '/src/index.js';
import { noisyTone } from '/test/support/signals.js';

export { denoise, noisyTone };

export function toPcmBase64(samples) {
    const pcm = new Int16Array(samples.length);
    for (let i = 0; i < samples.length; i++) {
        pcm[i] = Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32768)));
    }
    const bytes = new Uint8Array(pcm.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
}

export async function decodeExample(sampleRate) {
    const bytes = await (await fetch('/example/noisy-speech.flac')).arrayBuffer();
    const buffer = await new OfflineAudioContext(1, 1, sampleRate).decodeAudioData(bytes);
    return [buffer.getChannelData(0).slice(), buffer.getChannelData(1).slice()];
}

// Renders `channels` (one or two) through a node into `frames` frames; `schedule(node, context)`
// may automate its parameters first. Returns the two output channels and the latency.
export async function render(channels, sampleRate, frames, nodeOptions = {}, schedule = () => {}) {
    const context = new OfflineAudioContext(2, frames, sampleRate);
    const buffer = context.createBuffer(channels.length, channels[0].length, sampleRate);
    channels.forEach((c, i) => buffer.copyToChannel(c, i));
    const source = context.createBufferSource();
    source.buffer = buffer;
    const node = await createPelvarNode(context, nodeOptions);
    schedule(node, context);
    source.connect(node).connect(context.destination);
    source.start();
    const rendered = await context.startRendering();
    return { output: [rendered.getChannelData(0), rendered.getChannelData(1)], latency: node.latency };
}
