// Test signals from a generator of our own (a 32-bit xorshift with a fixed seed), so that every
// runtime, native or WebAssembly, sees the same samples.
export function noise(length, seed, amplitude) {
    let state = seed >>> 0 || 1;
    const out = new Float32Array(length);
    for (let i = 0; i < length; i++) {
        state ^= state << 13;
        state >>>= 0;
        state ^= state >>> 17;
        state ^= state << 5;
        state >>>= 0;
        out[i] = ((state / 4294967296) * 2 - 1) * amplitude;
    }
    return out;
}

// Speech-like test material: a tone that comes and goes over steady noise, on 16-bit steps.
export function noisyTone(length, sampleRate, seed) {
    const hiss = noise(length, seed, 0.05);
    const out = new Float32Array(length);
    for (let i = 0; i < length; i++) {
        const t = i / sampleRate;
        const gate = Math.floor(t * 2) % 2 === 0 ? 0.4 : 0;
        const x = gate * Math.sin(2 * Math.PI * (300 + 40 * seed) * t) + hiss[i];
        out[i] = Math.round(x * 32768) / 32768;
    }
    return out;
}
