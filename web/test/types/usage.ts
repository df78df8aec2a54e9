// Compiles only if the declarations describe the package as the README shows it.
import { MODES, createPelvarNode, denoise, type PelvarMode } from '../../src/index.js';

async function live(context: AudioContext, source: AudioNode): Promise<number> {
    const node = await createPelvarNode(context, { strength: 0.6, mode: 1 });
    source.connect(node).connect(context.destination);
    node.strength = 0.8;
    node.mode = 4;
    node.bypass = false;
    node.parameters.get('strength')?.setValueAtTime(0.3, context.currentTime + 1);
    return node.latency / context.sampleRate;
}

async function file(left: Float32Array, right: Float32Array): Promise<Float32Array> {
    const mode: PelvarMode = MODES[0];
    const [l] = await denoise([left, right], 48000, { strength: 0.5, mode });
    return l;
}

export { file, live };
