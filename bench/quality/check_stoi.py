"""Compares stoi.py with a public reference implementation of STOI on a few signals.

Usage: check_stoi.py REFERENCE_DIR [BUILD_DIR]
REFERENCE_DIR is a checkout of a Python STOI package (a folder holding the package `pystoi`),
which is imported from there for this comparison only; nothing of it is copied. Prints both
values per signal and the largest difference.
"""
import os
import sys

import numpy as np
from scipy import signal as sps

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
import signals  # noqa: E402
from stoi import stoi  # noqa: E402


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    sys.path.insert(0, sys.argv[1])
    from pystoi import stoi as reference  # noqa: E402

    work = sys.argv[2] if len(sys.argv) > 2 else os.path.join("build-quality", "cache")
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(7)
    clean = corpus.talker_track(("espeak", ("en-us+m3", "en", 160, 45)), 8.0, rng, work)
    n = len(clean)
    b, a = sps.butter(4, 1000 / (signals.RATE / 2))
    cases = {
        "white 0 dB": clean + signals.white(rng, n) * np.std(clean),
        "pink 5 dB": clean + signals.pink(rng, n) * np.std(clean) * 10 ** (-5 / 20),
        "babble-like fan 10 dB": clean + signals.fan(rng, n) * np.std(clean) * 10 ** (-10 / 20),
        "low-passed 1 kHz": sps.lfilter(b, a, clean),
        "scaled copy": 0.3 * clean,
        "white -5 dB": clean + signals.white(rng, n) * np.std(clean) * 10 ** (5 / 20),
    }
    worst = 0.0
    for rate in (48000, 10000):
        for name, noisy in cases.items():
            x, y = clean, noisy
            if rate != signals.RATE:
                x = sps.resample_poly(clean, rate, signals.RATE)
                y = sps.resample_poly(noisy, rate, signals.RATE)
            ours = stoi(x, y, rate)
            theirs = reference(x, y, rate)
            worst = max(worst, abs(ours - theirs))
            print(f"{rate:6d} Hz  {name:24s} ours {ours:.4f}  reference {theirs:.4f}  "
                  f"difference {ours - theirs:+.4f}")
    print(f"largest difference {worst:.4f}")


if __name__ == "__main__":
    main()
