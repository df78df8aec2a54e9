"""Reference rows that show what limits any gain rule on this filter bank: Wiener gains computed
from the true speech and noise (which no real reducer knows), applied on a 1024-point STFT with
the frame hop of the engine (512 samples). "subband oracle" takes one gain per hop and per
subband of the engine's 32 (FFT bin p of 1024 lies in the subband that holds position p of the
512-sample hop), "bin oracle" one per FFT bin; both keep the tracked mode's lower gain limit at
the default strength (-21 dB). The gap between the two is what the subband resolution costs;
the gap between the subband oracle and a mode is what its noise estimate and gain rule cost."""
import numpy as np
from scipy import signal

from signals import RATE

FRAME = 1024
# Samples per hop of the 32 subbands, lowest first: their cumulative sums are the FFT bins
# where each subband ends.
SUBBAND_SAMPLES = [2] * 16 + [8] * 4 + [16] * 4 + [32] * 4 + [64] * 4
ORACLE_MODES = {-1: "subband oracle", -2: "bin oracle"}
GAIN_FLOOR = 10 ** (-21 / 20)


def process(clean, noisy, per_bin):
    noise = noisy - clean
    stft = lambda x: signal.stft(x, RATE, nperseg=FRAME, noverlap=FRAME // 2)[2]
    c, n, x = stft(clean), stft(noise), stft(noisy)
    pc, pn = np.abs(c) ** 2, np.abs(n) ** 2
    if per_bin:
        gain = pc / (pc + pn + 1e-30)
    else:
        gain = np.zeros(pc.shape)
        ends = np.cumsum(SUBBAND_SAMPLES)
        ends[-1] = pc.shape[0]  # the top subband also takes the Nyquist bin
        begin = 0
        for end in ends:
            s = pc[begin:end].sum(axis=0)
            gain[begin:end] = s / (s + pn[begin:end].sum(axis=0) + 1e-30)
            begin = end
    y = signal.istft(x * np.maximum(gain, GAIN_FLOOR), RATE, nperseg=FRAME,
                     noverlap=FRAME // 2)[1]
    return y[:len(clean)]
