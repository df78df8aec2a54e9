"""Synthetic noises and music for the quality corpus.

Every generator takes a numpy Generator, so a part's seed fixes its realisations, and returns
float64 mono samples at RATE with unit RMS (noises) or a peak near 1 (music); mixing sets the
levels.
"""
import numpy as np
from scipy import signal

RATE = 48000


def unit_rms(x):
    return x / np.sqrt(np.mean(x * x) + 1e-30)


def _shaped(rng, n, exponent):
    """Gaussian noise whose power falls as f**-exponent, above 20 Hz (no drifting DC)."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    shape = np.zeros_like(f)
    band = f >= 20.0
    shape[band] = f[band] ** (-exponent / 2.0)
    return unit_rms(np.fft.irfft(spectrum * shape, n))


def white(rng, n):
    return unit_rms(rng.standard_normal(n))


def pink(rng, n):
    return _shaped(rng, n, 1.0)


def brown(rng, n):
    return _shaped(rng, n, 2.0)


def hum(rng, n, mains=50.0):
    """Mains hum: the fundamental and odd-heavy harmonics up to 2 kHz with random levels and
    phases, a slow frequency wander, and a little hiss beneath (about 35 dB down)."""
    t = np.arange(n) / RATE
    wander = 0.05 * np.cumsum(rng.standard_normal(n)) / np.sqrt(RATE)
    phase_base = 2 * np.pi * mains * t + 2 * np.pi * wander
    out = np.zeros(n)
    for h in range(1, int(2000 // mains) + 1):
        level = (1.0 if h % 2 else 0.45) * h ** -0.8 * rng.uniform(0.5, 1.0)
        out += level * np.sin(h * phase_base + rng.uniform(0, 2 * np.pi))
    out = unit_rms(out)
    return unit_rms(out + 0.018 * white(rng, n))


def fan(rng, n):
    """A fan: broadband noise low-passed by the duct (about 600 Hz, gentle slope), a blade-pass
    tone with two harmonics whose pitch drifts, and a slow level modulation (0.1-0.4 Hz, about
    +-2 dB)."""
    t = np.arange(n) / RATE
    base = _shaped(rng, n, 0.7)
    b, a = signal.butter(2, rng.uniform(500, 800) / (RATE / 2))
    body = unit_rms(signal.lfilter(b, a, base) + 0.15 * base)
    blade = rng.uniform(90, 160)
    drift = 1.0 + 0.01 * np.sin(2 * np.pi * rng.uniform(0.05, 0.15) * t)
    phase = 2 * np.pi * blade * np.cumsum(drift) / RATE
    tone = 0.35 * np.sin(phase) + 0.15 * np.sin(2 * phase + 1.0) + 0.07 * np.sin(3 * phase + 2.0)
    rate = rng.uniform(0.1, 0.4)
    swell = 10 ** (2.0 * np.sin(2 * np.pi * rate * t + rng.uniform(0, 2 * np.pi)) / 20)
    return unit_rms((body + tone) * swell)


def babble(rng, n, talkers):
    """Several talkers at once, each a list of utterances laid end to end from a random start,
    at levels within 6 dB of each other."""
    out = np.zeros(n)
    for track in talkers:
        start = rng.integers(0, max(1, len(track) - n)) if len(track) > n else 0
        piece = np.resize(track[start:], n) if len(track) - start < n else track[start:start + n]
        out += unit_rms(piece) * 10 ** (rng.uniform(-3, 3) / 20)
    return unit_rms(out)


def looped(rng, n, recording):
    """A recorded machine noise longer than its file: the recording laid end to end from random
    offsets with 50 ms cross-fades."""
    fade = int(0.05 * RATE)
    ramp = np.linspace(0.0, 1.0, fade)
    out = np.zeros(n + fade)
    at = 0
    while at < n:
        begin = rng.integers(0, len(recording) // 3)
        piece = recording[begin:].copy()
        piece[:fade] *= ramp
        piece[-fade:] *= ramp[::-1]
        end = min(at + len(piece), len(out))
        out[at:end] += piece[:end - at]
        at += len(piece) - fade
    return unit_rms(out[:n])


# Music -----------------------------------------------------------------------------------

NOTE_A4 = 440.0


def _freq(midi):
    return NOTE_A4 * 2 ** ((midi - 69) / 12.0)


def _envelope(n, attack, release):
    env = np.ones(n)
    a = min(n, int(attack * RATE))
    r = min(n - a, int(release * RATE))
    env[:a] = np.linspace(0, 1, a)
    if r > 0:
        env[n - r:] = np.linspace(1, 0, r)
    return env


def organ(midi, seconds, rng):
    """Drawbar organ: a few octave-related sines, no decay."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = _freq(midi)
    out = sum(w * np.sin(2 * np.pi * f * m * t + rng.uniform(0, 6.28))
              for m, w in ((0.5, 0.5), (1, 1.0), (2, 0.6), (3, 0.3), (4, 0.25), (6, 0.1)))
    return out * _envelope(n, 0.02, 0.08)


def strings(midi, seconds, rng):
    """String pad: detuned band-limited sawtooths with vibrato, slow attack."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = _freq(midi)
    out = np.zeros(n)
    for detune in (-0.004, 0.0, 0.005):
        vib = 1 + 0.004 * np.sin(2 * np.pi * rng.uniform(4.5, 6.0) * t)
        phase = 2 * np.pi * f * (1 + detune) * np.cumsum(vib) / RATE
        for h in range(1, int(8000 / f)):
            out += np.sin(h * phase) / h
    return out * _envelope(n, 0.6, 0.5) / 3.0


def epiano(midi, seconds, rng):
    """Electric piano by two-operator FM, decaying."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = _freq(midi)
    index = 1.5 * np.exp(-t * 2.5)
    out = np.sin(2 * np.pi * f * t + index * np.sin(2 * np.pi * f * t))
    return out * np.exp(-t * 0.7) * _envelope(n, 0.003, 0.1)


def flute(midi, seconds, rng):
    """Flute: a near-sine with weak second and third harmonics, vibrato and breath noise."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = _freq(midi)
    vib = 1 + 0.006 * np.sin(2 * np.pi * 5.0 * t) * np.clip(t - 0.5, 0, 1)
    phase = 2 * np.pi * f * np.cumsum(vib) / RATE
    tone = np.sin(phase) + 0.2 * np.sin(2 * phase) + 0.08 * np.sin(3 * phase)
    b, a = signal.butter(2, [min(0.95, 0.8 * f / (RATE / 2)), min(0.99, 1.6 * f / (RATE / 2))],
                         btype="band")
    breath = 0.15 * unit_rms(signal.lfilter(b, a, rng.standard_normal(n)))
    return (tone + breath) * _envelope(n, 0.08, 0.2)


def brass(midi, seconds, rng):
    """Brass-like: sawtooth through a brightness that opens with the attack."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = _freq(midi)
    out = np.zeros(n)
    bright = 1 - 0.6 * np.exp(-t * 3)
    for h in range(1, int(6000 / f)):
        out += np.sin(2 * np.pi * f * h * t) / h * bright ** (h / 2.0)
    return out * _envelope(n, 0.06, 0.2) * 0.5


def pluck(midi, seconds, rng):
    """Plucked string (Karplus-Strong, one period of the delay line per step)."""
    n = int(seconds * RATE)
    period = int(RATE / _freq(midi))
    buf = rng.uniform(-1, 1, period)
    out = np.empty(n + period)
    for at in range(0, n, period):
        out[at:at + period] = buf
        buf = 0.498 * (buf + np.roll(buf, -1))
    return out[:n]


def piece(rng, seconds, voices, chords, hold):
    """Chords of `hold` seconds each in the given timbres (one per chord tone, cycling), a
    melody-free texture of held notes: the hard case for a tracker that learns what stays."""
    n = int(seconds * RATE)
    out = np.zeros(n)
    at = 0.0
    index = 0
    while at < seconds:
        chord = chords[index % len(chords)]
        length = min(hold, seconds - at)
        start = int(at * RATE)
        for j, midi in enumerate(chord):
            voice = voices[(index + j) % len(voices)]
            note = voice(midi, length, rng) * 10 ** (rng.uniform(-4, 0) / 20)
            out[start:start + len(note)] += note[:n - start]
        at += length
        index += 1
    return out / (np.max(np.abs(out)) + 1e-12)
