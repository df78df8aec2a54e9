// Speed of the WebAssembly module: real-time factors for stereo 48 kHz, in node and in
// headless chromium. A benchmark, not a test: run it on an idle core and repeat.
//   node web/bench/speed.js [--wasm FILE]... [--browser]
// Each --wasm module (default: the package's dist/pelvar.wasm) is measured through the C
// interface in 512-pair blocks (as bench/process_bench drives the native library), and through
// the worklet's stream in 128-frame quanta; --browser adds the same in chromium and an
// OfflineAudioContext rendering through the node.
import { readFileSync } from 'node:fs';
import { relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PelvarStream } from '../src/engine.js';
import { cInterface, stream } from './kernels.js';

const args = process.argv.slice(2);
const modules = args.flatMap((a, i) => (a === '--wasm' ? [resolve(args[i + 1])] : []));
if (modules.length === 0) modules.push(fileURLToPath(new URL('../dist/pelvar.wasm', import.meta.url)));
const browser = args.includes('--browser');
const now = () => performance.now();

function instantiate(bytes) {
    const s = new PelvarStream(bytes, 48000);
    s.destroy();
    return s.exports;
}

const rows = [];
for (const file of modules) {
    const bytes = readFileSync(file);
    rows.push({
        module: relative(process.cwd(), file),
        where: 'node',
        cInterface512: cInterface(instantiate(bytes), { now }),
        stream128: stream(PelvarStream, bytes, { now }),
    });
}

if (browser) {
    const { openBrowser } = await import('../test/browser/browser.js');
    const chromium = await openBrowser();
    const { page } = await chromium.page('test/browser/blank.html');
    for (const file of modules) {
        const base64 = readFileSync(file).toString('base64');
        const result = await page.evaluate(async (data) => {
            const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0)).buffer;
            const { cInterface: c, stream: s } = await import('/bench/kernels.js');
            const { PelvarStream: Stream } = await import('/src/engine.js');
            const { createPelvarNode } = await import('/src/index.js');
            const { instance } = await WebAssembly.instantiate(bytes, {
                env: { emscripten_notify_memory_growth: () => {} },
                wasi_snapshot_preview1: { proc_exit: () => {}, fd_close: () => 52, fd_write: () => 52, fd_seek: () => 52 },
            });
            instance.exports._initialize();
            const now = () => performance.now();
            const cInterface512 = c(instance.exports, { now });
            const stream128 = s(Stream, bytes, { now });
            // An OfflineAudioContext rendering 60 s through the node (the module given to it).
            const seconds = 60;
            const rate = 48000;
            let render = 0;
            for (let r = 0; r < 3; r++) {
                const context = new OfflineAudioContext(2, seconds * rate, rate);
                const noise = context.createBuffer(2, rate, rate);
                for (let ch = 0; ch < 2; ch++) noise.getChannelData(ch).forEach((_, i, a) => (a[i] = 0.05 * Math.sin(i * (ch + 1)) + 0.3 * Math.sin(i / 20)));
                const player = new AudioBufferSourceNode(context, { buffer: noise, loop: true });
                const blob = new Blob([bytes], { type: 'application/wasm' });
                const node = await createPelvarNode(context, { wasmUrl: URL.createObjectURL(blob) });
                player.connect(node).connect(context.destination);
                player.start();
                const started = now();
                await context.startRendering();
                render = Math.max(render, seconds / ((now() - started) / 1000));
            }
            return { cInterface512, stream128, render };
        }, base64);
        rows.push({ module: relative(process.cwd(), file), where: 'chromium', ...result });
    }
    await chromium.close();
}

console.log('real-time factors, stereo 48000 Hz (best of 3)');
console.log(`${'module'.padEnd(40)}where     C interface 512   stream 128   OfflineAudioContext`);
for (const r of rows) {
    const f = (v) => (v === undefined ? '-' : `${v.toFixed(0)}x`).padStart(8);
    console.log(`${r.module.padEnd(40)}${r.where.padEnd(10)}${f(r.cInterface512)}          ${f(r.stream128)}     ${f(r.render)}`);
}
