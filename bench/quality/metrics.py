"""Quality figures of one processed item against its clean signal.

All figures except the lead-in attenuation are taken over the stretch after the lead-in, where
the wanted signal plays. The reference for the output is the clean signal times the filter
bank's pass-through gain (what a perfect reducer would return); for the input it is the clean
signal itself.
"""
import numpy as np

from signals import RATE
from stoi import stoi

SEG_FRAME = int(0.02 * RATE)
SEG_LOW_DB, SEG_HIGH_DB = -10.0, 35.0
ACTIVE_RANGE_DB = 40.0
LSD_FRAME = 1024
LSD_TOP_HZ = 16000.0


def snr_db(reference, x):
    return 10 * np.log10(np.sum(reference ** 2) / (np.sum((x - reference) ** 2) + 1e-20))


def _active_frames(reference, frame):
    count = len(reference) // frame
    r = reference[:count * frame].reshape(count, frame)
    energy = 10 * np.log10(np.sum(r * r, axis=1) + 1e-20)
    return energy > np.max(energy) - ACTIVE_RANGE_DB, count


def segmental_snr_db(reference, x):
    """Mean of per-frame SNRs (20 ms frames, each clipped to -10..35 dB) over the frames where
    the reference is within 40 dB of its loudest frame."""
    active, count = _active_frames(reference, SEG_FRAME)
    r = reference[:count * SEG_FRAME].reshape(count, SEG_FRAME)[active]
    e = x[:count * SEG_FRAME].reshape(count, SEG_FRAME)[active] - r
    seg = 10 * np.log10(np.sum(r * r, axis=1) / (np.sum(e * e, axis=1) + 1e-20) + 1e-20)
    return float(np.mean(np.clip(seg, SEG_LOW_DB, SEG_HIGH_DB)))


def log_spectral_distance_db(reference, x):
    """RMS over bins (up to 16 kHz) of the dB difference of the power spectra, averaged over
    the active frames (Hann window, 1024 samples, half overlap); powers are floored 80 dB below
    the reference's loudest bin."""
    hop = LSD_FRAME // 2
    count = (len(reference) - LSD_FRAME) // hop + 1
    index = np.arange(LSD_FRAME)[None, :] + hop * np.arange(count)[:, None]
    window = np.hanning(LSD_FRAME)
    pr = np.abs(np.fft.rfft(reference[index] * window, axis=1)) ** 2
    px = np.abs(np.fft.rfft(x[index] * window, axis=1)) ** 2
    top = int(LSD_TOP_HZ / RATE * LSD_FRAME)
    pr, px = pr[:, :top], px[:, :top]
    floor = np.max(pr) * 1e-8
    frame_energy = 10 * np.log10(np.sum(pr, axis=1) + 1e-20)
    active = frame_energy > np.max(frame_energy) - ACTIVE_RANGE_DB
    d = 10 * np.log10(pr[active] + floor) - 10 * np.log10(px[active] + floor)
    return float(np.mean(np.sqrt(np.mean(d * d, axis=1))))


def lead_in_attenuation_db(noisy, output, lead):
    return 10 * np.log10(np.sum(noisy[:lead] ** 2) / (np.sum(output[:lead] ** 2) + 1e-20))


def item_figures(clean, noisy, output, lead, gain):
    """Figures of `output` (aligned with `noisy`) and their change from the input."""
    c, x, y = clean[lead:], noisy[lead:], output[lead:]
    ref = gain * c
    snr_in, snr_out = snr_db(c, x), snr_db(ref, y)
    seg_in, seg_out = segmental_snr_db(c, x), segmental_snr_db(ref, y)
    lsd_in, lsd_out = log_spectral_distance_db(c, x), log_spectral_distance_db(ref, y)
    stoi_in, stoi_out = stoi(c, x, RATE), stoi(ref, y, RATE)
    return {
        "snri": snr_out - snr_in,
        "segsnri": seg_out - seg_in,
        "lsd": lsd_out,
        "dlsd": lsd_out - lsd_in,
        "dstoi": stoi_out - stoi_in,
        "leadin": lead_in_attenuation_db(noisy, output, lead),
    }
