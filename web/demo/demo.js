// The demo page: denoise a file (or the bundled example) off the main thread, show both
// spectrograms, play either with an A/B switch, download the result; and a live microphone
// through the AudioWorklet node. window.pelvarDemo is what the browser tests drive.
import { createPelvarNode, denoise, loadWasm, supportsRate } from '../src/index.js';
import { drawSpectrogram } from './spectrogram.js';
import { encodeWav16, statedRate } from './wavfile.js';

const EXAMPLE_URL = '/example/noisy-speech.flac';
const PROBE_RATE = 48000; // the rate the page states the latency at before the microphone runs
const $ = (id) => document.getElementById(id);

const state = { input: null, output: null, name: '', run: null, playback: null, live: null };

function setStatus(text) {
    $('status').textContent = text;
}

function options() {
    return { strength: Number($('strength').value), mode: Number($('mode').value) };
}

// Decoded at the rate the file states when the engine runs at it, so the browser does not
// resample; otherwise at 48 kHz.
async function decode(bytes) {
    const stated = statedRate(bytes);
    const rate = stated && (await supportsRate(stated)) ? stated : 48000;
    const context = new OfflineAudioContext(1, 1, rate);
    const buffer = await context.decodeAudioData(bytes);
    const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
    return { channels, sampleRate: buffer.sampleRate, resampledFrom: stated && stated !== rate ? stated : 0 };
}

async function openBytes(bytes, name) {
    stopPlayback();
    setStatus(`Decoding ${name}…`);
    state.input = await decode(bytes);
    state.name = name;
    drawSpectrogram($('spectrum-in'), state.input.channels, state.input.sampleRate);
    return runDenoise();
}

async function runDenoise() {
    const { channels, sampleRate, resampledFrom } = state.input;
    const seconds = channels[0].length / sampleRate;
    setStatus(`Denoising ${state.name} (${seconds.toFixed(1)} s)…`);
    $('again').disabled = true;
    const started = performance.now();
    const output = await denoise(channels, sampleRate, options());
    const elapsed = (performance.now() - started) / 1000;
    state.output = { channels: output, sampleRate };
    state.run = { seconds, elapsed, realTime: seconds / elapsed, ...options() };
    drawSpectrogram($('spectrum-out'), output, sampleRate);
    const note = resampledFrom ? ` (decoded from ${resampledFrom} Hz to ${sampleRate} Hz)` : '';
    setStatus(
        `${state.name}: ${channels.length} channel(s) at ${sampleRate} Hz${note}, ${seconds.toFixed(1)} s ` +
            `denoised in ${elapsed.toFixed(2)} s: ${state.run.realTime.toFixed(0)}× real time ` +
            `(in a worker, its start included). The output is time-aligned with the input.`,
    );
    const download = $('download');
    if (download.href) URL.revokeObjectURL(download.href);
    download.href = URL.createObjectURL(encodeWav16(output, sampleRate));
    download.download = `${state.name.replace(/\.[^.]*$/, '')}-denoised.wav`;
    download.classList.remove('disabled');
    $('play').disabled = false;
    $('again').disabled = false;
    return state.run;
}

async function openExample() {
    const response = await fetch(EXAMPLE_URL);
    if (!response.ok) throw new Error(`cannot load the example (${response.status})`);
    return openBytes(await response.arrayBuffer(), 'noisy-speech.flac');
}

async function openFile(file) {
    return openBytes(await file.arrayBuffer(), file.name);
}

// A/B playback: both versions run together from the same point; the switch picks which one
// is heard, so the comparison is at the same moment of the recording.
function listening() {
    return document.querySelector('input[name="ab"]:checked').value;
}

function toBuffer(context, { channels, sampleRate }) {
    const buffer = context.createBuffer(channels.length, channels[0].length, sampleRate);
    channels.forEach((c, i) => buffer.copyToChannel(c, i));
    return buffer;
}

function stopPlayback() {
    if (!state.playback) return;
    state.playback.sources.forEach((s) => s.stop());
    state.playback.context.close();
    state.playback = null;
    $('play').textContent = 'Play';
}

function startPlayback() {
    const context = new AudioContext();
    const gains = {};
    const sources = ['in', 'out'].map((which) => {
        const source = context.createBufferSource();
        source.buffer = toBuffer(context, which === 'in' ? state.input : state.output);
        const gain = context.createGain();
        gain.gain.value = listening() === which ? 1 : 0;
        source.connect(gain).connect(context.destination);
        gains[which] = gain;
        return source;
    });
    const when = context.currentTime + 0.05;
    sources.forEach((s) => s.start(when));
    sources[0].onended = stopPlayback;
    state.playback = { context, sources, gains };
    $('play').textContent = 'Stop';
}

function switchListening() {
    if (!state.playback) return;
    for (const [which, gain] of Object.entries(state.playback.gains)) {
        gain.gain.setTargetAtTime(listening() === which ? 1 : 0, state.playback.context.currentTime, 0.01);
    }
}

async function toggleLive() {
    if (state.live) {
        state.live.stream.getTracks().forEach((t) => t.stop());
        state.live.node.close();
        await state.live.context.close();
        state.live = null;
        $('live').textContent = 'Start the microphone';
        $('live-status').textContent = 'Off.';
        return;
    }
    // The device's own rate: the node converts any rate other than 44.1 and 48 kHz itself.
    const context = new AudioContext({ latencyHint: 'interactive' });
    try {
        const stream = await navigator.mediaDevices.getUserMedia({
            audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 2 },
        });
        const node = await createPelvarNode(context, {
            strength: Number($('live-strength').value),
            bypass: $('live-bypass').checked,
        });
        context.createMediaStreamSource(stream).connect(node).connect(context.destination);
        state.live = { context, stream, node };
        $('live').textContent = 'Stop the microphone';
        const ms = (1000 * node.latency) / context.sampleRate;
        const device = 1000 * ((context.baseLatency || 0) + (context.outputLatency || 0));
        $('live-status').textContent =
            `Running at ${context.sampleRate} Hz: the denoiser's latency is ${node.latency} frames ` +
            `(${ms.toFixed(1)} ms), the audio device's about ${device.toFixed(0)} ms more.`;
    } catch (error) {
        await context.close();
        $('live-status').textContent = `The microphone could not start: ${error.message}`;
    }
}

function wire() {
    const drop = $('drop');
    drop.addEventListener('dragover', (e) => {
        e.preventDefault();
        drop.classList.add('over');
    });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (e) => {
        e.preventDefault();
        drop.classList.remove('over');
        const file = e.dataTransfer.files[0];
        if (file) report(openFile(file));
    });
    $('file').addEventListener('change', (e) => e.target.files[0] && report(openFile(e.target.files[0])));
    $('example').addEventListener('click', () => report(openExample()));
    $('again').addEventListener('click', () => report(runDenoise()));
    $('strength').addEventListener('input', (e) => ($('strength-value').textContent = Number(e.target.value).toFixed(2)));
    $('play').addEventListener('click', () => (state.playback ? stopPlayback() : startPlayback()));
    document.querySelectorAll('input[name="ab"]').forEach((r) => r.addEventListener('change', switchListening));
    $('live').addEventListener('click', () => report(toggleLive()));
    $('live-strength').addEventListener('input', (e) => {
        $('live-strength-value').textContent = Number(e.target.value).toFixed(2);
        if (state.live) state.live.node.strength = Number(e.target.value);
    });
    $('live-bypass').addEventListener('change', (e) => state.live && (state.live.node.bypass = e.target.checked));
}

function report(promise) {
    return promise.catch((error) => setStatus(`Failed: ${error.message}`));
}

async function start() {
    wire();
    const bytes = await loadWasm();
    // A node in a silent context tells the latency the live node will have.
    const probe = await createPelvarNode(new OfflineAudioContext(2, 128, PROBE_RATE));
    const ms = (1000 * probe.latency) / PROBE_RATE;
    probe.close();
    $('facts').textContent =
        `Engine: pelvar.wasm, ${(bytes.byteLength / 1024).toFixed(0)} KB. ` +
        `Latency of the live node: ${probe.latency} frames (${ms.toFixed(1)} ms at ${PROBE_RATE} Hz); ` +
        `files come back time-aligned.`;
    setStatus('Ready: drop a file, pick one, or use the example.');
}

const ready = start();
window.pelvarDemo = { ready, state, openExample, runDenoise };
