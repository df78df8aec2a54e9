// 16-bit PCM WAV files for handing test signals to the native tool and reading its output.
import { readFileSync, writeFileSync } from 'node:fs';
import { encodeWav16 } from '../../demo/wavfile.js';

export async function writeWav16(path, channels, sampleRate) {
    const blob = encodeWav16(channels, sampleRate);
    writeFileSync(path, Buffer.from(await blob.arrayBuffer()));
}

// Returns { sampleRate, channels: Int16Array[] }.
export function readWav16(path) {
    const data = readFileSync(path);
    if (data.toString('ascii', 0, 4) !== 'RIFF' || data.toString('ascii', 8, 12) !== 'WAVE') {
        throw new Error(`${path}: not a WAV file`);
    }
    let offset = 12;
    let format = null;
    while (offset + 8 <= data.length) {
        const id = data.toString('ascii', offset, offset + 4);
        const size = data.readUInt32LE(offset + 4);
        const body = offset + 8;
        if (id === 'fmt ') {
            format = {
                count: data.readUInt16LE(body + 2),
                sampleRate: data.readUInt32LE(body + 4),
                bits: data.readUInt16LE(body + 14),
            };
        } else if (id === 'data') {
            if (!format || format.bits !== 16) throw new Error(`${path}: not 16-bit PCM`);
            const frames = Math.floor(size / (2 * format.count));
            const channels = Array.from({ length: format.count }, () => new Int16Array(frames));
            for (let i = 0; i < frames; i++) {
                for (let c = 0; c < format.count; c++) {
                    channels[c][i] = data.readInt16LE(body + (i * format.count + c) * 2);
                }
            }
            return { sampleRate: format.sampleRate, channels };
        }
        offset = body + size + (size & 1);
    }
    throw new Error(`${path}: no data chunk`);
}
