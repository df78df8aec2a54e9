// The native command-line tool, the reference the WebAssembly build is held to. The web CI
// stage names it in PELVAR_TOOL; otherwise the repository's build/ folder is tried.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readWav16, writeWav16 } from './wav.js';

const REPO = fileURLToPath(new URL('../../../', import.meta.url));

export function nativeTool() {
    const tool = process.env.PELVAR_TOOL || join(REPO, 'build', 'bin', 'pelvar');
    if (!existsSync(tool)) {
        throw new Error(`native tool not found at ${tool}: build it or set PELVAR_TOOL`);
    }
    return tool;
}

// The tool's output for `input` (a file path), as 16-bit channels.
export function nativeDenoiseFile(input, { strength, mode }) {
    const dir = mkdtempSync(join(tmpdir(), 'pelvar-native-'));
    try {
        const output = join(dir, 'out.wav');
        execFileSync(nativeTool(), ['denoise', input, output, '--strength', String(strength),
            '--mode', String(mode), '--quiet']);
        return readWav16(output);
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

export async function nativeDenoise(channels, sampleRate, options) {
    const dir = mkdtempSync(join(tmpdir(), 'pelvar-native-'));
    try {
        const input = join(dir, 'in.wav');
        await writeWav16(input, channels, sampleRate);
        return nativeDenoiseFile(input, options);
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

export const EXAMPLE = join(REPO, 'examples', 'noisy-speech.flac');

// Largest difference in 16-bit steps between float output and the native 16-bit output.
export function largestStepDifference(floats, pcm) {
    if (floats.length !== pcm.length) throw new Error(`length ${floats.length} != ${pcm.length}`);
    let largest = 0;
    for (let i = 0; i < pcm.length; i++) {
        largest = Math.max(largest, Math.abs(Math.round(floats[i] * 32768) - pcm[i]));
    }
    return largest;
}
