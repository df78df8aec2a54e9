// Audio files for the demo page: the sample rate a WAV or FLAC file states (so it can be
// decoded at its own rate, not the device's), and 16-bit WAV output for the download.
export function statedRate(bytes) {
    const view = new DataView(bytes);
    const tag = (offset) => String.fromCharCode(...new Uint8Array(bytes, offset, 4));
    if (bytes.byteLength >= 28 && tag(0) === 'RIFF' && tag(8) === 'WAVE' && tag(12) === 'fmt ') {
        return view.getUint32(24, true);
    }
    // FLAC: the STREAMINFO block follows the marker; its rate is 20 bits at byte 18.
    if (bytes.byteLength >= 22 && tag(0) === 'fLaC') {
        return (view.getUint8(18) << 12) | (view.getUint8(19) << 4) | (view.getUint8(20) >> 4);
    }
    return 0;
}

export function encodeWav16(channels, sampleRate) {
    const frames = channels[0].length;
    const count = channels.length;
    const bytes = new ArrayBuffer(44 + frames * count * 2);
    const view = new DataView(bytes);
    const text = (offset, s) => [...s].forEach((ch, i) => view.setUint8(offset + i, ch.charCodeAt(0)));
    text(0, 'RIFF');
    view.setUint32(4, 36 + frames * count * 2, true);
    text(8, 'WAVEfmt ');
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true);
    view.setUint16(22, count, true);
    view.setUint32(24, sampleRate, true);
    view.setUint32(28, sampleRate * count * 2, true);
    view.setUint16(32, count * 2, true);
    view.setUint16(34, 16, true);
    text(36, 'data');
    view.setUint32(40, frames * count * 2, true);
    let offset = 44;
    for (let i = 0; i < frames; i++) {
        for (let c = 0; c < count; c++) {
            const v = Math.round(channels[c][i] * 32768);
            view.setInt16(offset, Math.max(-32768, Math.min(32767, v)), true);
            offset += 2;
        }
    }
    return new Blob([bytes], { type: 'audio/wav' });
}
