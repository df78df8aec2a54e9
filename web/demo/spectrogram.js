// Spectrograms for the demo page: the power spectrum of the channels' mean in Hann-windowed
// 1024-point frames, drawn with fixed scales (0 Hz to half the rate, -100 to 0 dB against a
// full-scale sine, the whole duration across), so that two pictures compare directly.
const SIZE = 1024;
const FLOOR_DB = -100;
const TOP_DB = 0;
const AXIS_LEFT = 44;
const AXIS_BOTTOM = 20;

const window = Float32Array.from({ length: SIZE }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / SIZE));
const windowSum = window.reduce((a, b) => a + b, 0);

function fftInPlace(re, im) {
    const n = re.length;
    for (let i = 1, j = 0; i < n; i++) {
        let bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            [re[i], re[j]] = [re[j], re[i]];
            [im[i], im[j]] = [im[j], im[i]];
        }
    }
    for (let len = 2; len <= n; len <<= 1) {
        const angle = (-2 * Math.PI) / len;
        const wr = Math.cos(angle);
        const wi = Math.sin(angle);
        for (let start = 0; start < n; start += len) {
            let cr = 1;
            let ci = 0;
            for (let k = 0; k < len / 2; k++) {
                const a = start + k;
                const b = a + len / 2;
                const tr = re[b] * cr - im[b] * ci;
                const ti = re[b] * ci + im[b] * cr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
                [cr, ci] = [cr * wr - ci * wi, cr * wi + ci * wr];
            }
        }
    }
}

// Dark blue through red and yellow to white.
function colour(level) {
    const stops = [[0, 0, 0], [20, 10, 90], [150, 20, 120], [230, 80, 30], [255, 210, 40], [255, 255, 255]];
    const x = Math.min(1, Math.max(0, level)) * (stops.length - 1);
    const i = Math.min(stops.length - 2, Math.floor(x));
    const f = x - i;
    return stops[i].map((v, k) => Math.round(v + f * (stops[i + 1][k] - v)));
}

export function drawSpectrogram(canvas, channels, sampleRate) {
    const g = canvas.getContext('2d');
    const width = canvas.width - AXIS_LEFT;
    const height = canvas.height - AXIS_BOTTOM;
    g.fillStyle = '#10131a';
    g.fillRect(0, 0, canvas.width, canvas.height);
    const length = channels[0].length;
    const image = g.createImageData(width, height);
    const re = new Float32Array(SIZE);
    const im = new Float32Array(SIZE);
    const bins = SIZE / 2;
    for (let x = 0; x < width; x++) {
        const start = Math.floor((x / width) * Math.max(0, length - SIZE));
        for (let i = 0; i < SIZE; i++) {
            let sum = 0;
            for (const c of channels) sum += c[start + i] || 0;
            re[i] = (sum / channels.length) * window[i];
            im[i] = 0;
        }
        fftInPlace(re, im);
        for (let y = 0; y < height; y++) {
            const bin = Math.min(bins - 1, Math.floor(((height - 1 - y) / height) * bins));
            const magnitude = (2 * Math.hypot(re[bin], im[bin])) / windowSum;
            const db = 20 * Math.log10(magnitude + 1e-12);
            const [r, gr, b] = colour((db - FLOOR_DB) / (TOP_DB - FLOOR_DB));
            const p = 4 * (y * width + x);
            image.data[p] = r;
            image.data[p + 1] = gr;
            image.data[p + 2] = b;
            image.data[p + 3] = 255;
        }
    }
    g.putImageData(image, AXIS_LEFT, 0);
    drawAxes(g, canvas, length / sampleRate, sampleRate / 2);
}

function drawAxes(g, canvas, seconds, nyquist) {
    const width = canvas.width - AXIS_LEFT;
    const height = canvas.height - AXIS_BOTTOM;
    g.fillStyle = '#c9d1de';
    g.font = '11px sans-serif';
    g.textAlign = 'right';
    for (let khz = 0; khz <= nyquist / 1000; khz += 5) {
        const y = height - (khz * 1000 * height) / nyquist;
        g.fillText(`${khz} kHz`, AXIS_LEFT - 4, Math.max(10, y + 4));
    }
    g.textAlign = 'center';
    const step = seconds > 20 ? 5 : 1;
    for (let s = 0; s <= seconds; s += step) {
        const x = AXIS_LEFT + (s / seconds) * (width - 1);
        g.textAlign = x > canvas.width - 12 ? 'right' : 'center';
        g.fillText(`${s} s`, x, canvas.height - 5);
    }
}

export const SCALE = { floorDb: FLOOR_DB, topDb: TOP_DB };
