"""Short-time objective intelligibility (STOI), after Taal, Hendriks, Heusdens and Jensen,
"An algorithm for intelligibility prediction of time-frequency weighted noisy speech", IEEE
Trans. Audio, Speech and Language Processing 19(7), 2011.

The measure, as published: both signals at 10 kHz; frames of 256 samples (Hann window, half
overlap) whose clean energy lies more than 40 dB below the loudest clean frame are dropped from
both; 512-point DFT; 15 one-third-octave bands from 150 Hz; for every band and every run of
N = 30 frames (384 ms), the processed envelope is scaled to the clean one's energy, clipped to
at most (1 + 10^(15/20)) times the clean envelope (a signal-to-distortion floor of -15 dB), and
correlated with the clean envelope; STOI is the mean correlation over bands and runs.
"""
import numpy as np
from scipy import signal

FS = 10000
FRAME = 256
NFFT = 512
BANDS = 15
LOWEST_CENTRE = 150.0
SEGMENT = 30
BETA_DB = -15.0
DYNAMIC_RANGE_DB = 40.0
EPS = np.finfo(float).eps


def third_octave_matrix():
    """Band matrix over the DFT bins: bin k belongs to band j when its frequency lies between
    the band's edges (taken at the nearest bins)."""
    f = np.linspace(0, FS, NFFT + 1)[: NFFT // 2 + 1]
    k = np.arange(BANDS)
    centre = LOWEST_CENTRE * 2.0 ** (k / 3.0)
    low = LOWEST_CENTRE * 2.0 ** ((2 * k - 1) / 6.0)
    high = LOWEST_CENTRE * 2.0 ** ((2 * k + 1) / 6.0)
    matrix = np.zeros((BANDS, len(f)))
    for j in range(BANDS):
        lo = np.argmin((f - low[j]) ** 2)
        hi = np.argmin((f - high[j]) ** 2)
        matrix[j, lo:hi] = 1.0
    return matrix, centre


BAND_MATRIX, _ = third_octave_matrix()


def _frames(x, window):
    hop = FRAME // 2
    count = (len(x) - FRAME) // hop + 1
    index = np.arange(FRAME)[None, :] + hop * np.arange(count)[:, None]
    return x[index] * window


def _drop_silent(x, y):
    """Removes the frames whose clean energy is more than 40 dB below the loudest, rebuilding
    both signals by overlap-add of the kept (windowed) frames."""
    window = np.hanning(FRAME + 2)[1:-1]
    fx = _frames(x, window)
    fy = _frames(y, window)
    energy = 20 * np.log10(np.linalg.norm(fx, axis=1) + EPS)
    keep = energy > np.max(energy) - DYNAMIC_RANGE_DB
    fx, fy = fx[keep], fy[keep]
    hop = FRAME // 2
    n = (len(fx) - 1) * hop + FRAME
    xs = np.zeros(n)
    ys = np.zeros(n)
    for i in range(len(fx)):
        xs[i * hop:i * hop + FRAME] += fx[i]
        ys[i * hop:i * hop + FRAME] += fy[i]
    return xs, ys


def _band_envelopes(x):
    window = np.hanning(FRAME + 2)[1:-1]
    spectrum = np.fft.rfft(_frames(x, window), n=NFFT, axis=1)
    return np.sqrt(BAND_MATRIX @ (np.abs(spectrum) ** 2).T)  # bands x frames


def stoi(clean, processed, rate):
    """STOI of `processed` against `clean` (same length, sampled at `rate`), about 0..1."""
    clean = np.asarray(clean, dtype=float)
    processed = np.asarray(processed, dtype=float)
    if clean.shape != processed.shape:
        raise ValueError("clean and processed signals differ in length")
    if rate != FS:
        g = np.gcd(int(rate), FS)
        clean = signal.resample_poly(clean, FS // g, int(rate) // g)
        processed = signal.resample_poly(processed, FS // g, int(rate) // g)
    clean, processed = _drop_silent(clean, processed)
    x = _band_envelopes(clean)
    y = _band_envelopes(processed)
    frames = x.shape[1]
    if frames < SEGMENT:
        raise ValueError("fewer than 30 frames of speech")
    clip = 10 ** (-BETA_DB / 20)
    # All runs of 30 frames at once: runs x bands x frames.
    index = np.arange(SEGMENT)[None, :] + np.arange(frames - SEGMENT + 1)[:, None]
    xs = x[:, index].transpose(1, 0, 2)
    ys = y[:, index].transpose(1, 0, 2)
    scale = np.linalg.norm(xs, axis=2, keepdims=True) / (
        np.linalg.norm(ys, axis=2, keepdims=True) + EPS)
    yp = np.minimum(ys * scale, xs * (1 + clip))
    xs = xs - xs.mean(axis=2, keepdims=True)
    yp = yp - yp.mean(axis=2, keepdims=True)
    corr = np.sum(xs * yp, axis=2) / (
        np.linalg.norm(xs, axis=2) * np.linalg.norm(yp, axis=2) + EPS)
    return float(np.mean(corr))
