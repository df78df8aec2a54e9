"""The quality benchmark: builds both parts of the corpus, runs every item through the library in
each mode asked for, and prints Markdown tables per part (and writes them, a plot of SNR
improvement per noise per mode, spectrograms and the per-item figures to the output folder).

Usage: quality.py --library PATH/libpelvar_c.so [--parts tuning,validation] [--modes 0,8]
                  [--strength 0.5] [--jobs 8] [--out DIR]
Normally run through bench/quality/run.sh, which builds the library first.
"""
import argparse
import json
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
import metrics  # noqa: E402
import oracle  # noqa: E402
import report  # noqa: E402
from engine import Library  # noqa: E402
from signals import RATE  # noqa: E402

_library = None
_settings = None


def _init_worker(library_path, settings):
    global _library, _settings
    _library = Library(library_path)
    _settings = settings


def pass_through_gain(library):
    """Least-squares gain of the filter bank at strength 0 (about 0.978)."""
    rng = np.random.default_rng(3)
    x = 0.05 * rng.standard_normal(5 * RATE)
    y, _ = library.process(x, x, RATE, 0, 0.0)
    core = slice(RATE, 4 * RATE)
    return float(np.dot(x[core], y[core]) / np.dot(x[core], x[core]))


def gain_spread_db(noisy, output, lead):
    """Musical-noise indicator: over the noise-only lead-in (from 0.5 s), the standard deviation
    across frames of each bin's power gain in dB, averaged over the bins up to 8 kHz that carry
    noise. Isolated gain flickers raise it; a steady attenuation keeps it low."""
    frame, hop = 1024, 512
    x, y = noisy[RATE // 2:lead], output[RATE // 2:lead]
    count = (len(x) - frame) // hop + 1
    index = np.arange(frame)[None, :] + hop * np.arange(count)[:, None]
    w = np.hanning(frame)
    px = np.abs(np.fft.rfft(x[index] * w, axis=1))[:, 1:171] ** 2
    py = np.abs(np.fft.rfft(y[index] * w, axis=1))[:, 1:171] ** 2
    # Bins whose noise is within 50 dB of the loudest: below that a gain means nothing.
    level = np.mean(px, axis=0)
    used = level > np.max(level) * 1e-5
    g = 10 * np.log10((py[:, used] + 1e-12) / (px[:, used] + 1e-12))
    return float(np.mean(np.std(np.clip(g, -60, 10), axis=0)))


def run_pair(pair):
    """Both items of a pair (same length) on the two channels of one stream, in every mode."""
    work, gain = _settings["work"], _settings["gain"]
    mixes = [corpus.mixture(item, work) for item in pair]
    lead = int(corpus.LEAD_IN * RATE)
    results = []
    for mode in _settings["modes"]:
        strength = _settings["strength"]
        left = mixes[0][1]
        right = mixes[1][1] if len(mixes) > 1 else mixes[0][1]
        if mode in oracle.ORACLE_MODES:
            outs = [oracle.process(clean, noisy, mode == -2) for clean, noisy in mixes]
        else:
            outs = _library.process(left, right, RATE, mode, strength)
        for item, (clean, noisy), out in zip(pair, mixes, outs):
            fig = metrics.item_figures(clean, noisy, out, lead, gain)
            fig["spread"] = gain_spread_db(noisy, out, lead)
            fig.update({k: item[k] for k in ("id", "part", "kind", "noise", "snr", "seconds")})
            fig["mode"] = mode
            results.append(fig)
    return results


def prepare_sources(parts, work):
    """Decodes and synthesises every cached source once, before the workers start."""
    for part in parts:
        cfg = corpus.PARTS[part]
        rng = np.random.default_rng(0)
        for t in cfg["talkers"] + cfg["long_talkers"] + cfg["babble"]:
            corpus.talker_track(t, 1.0, rng, work)
        for m in cfg["music"] + cfg["long_music"]:
            corpus.music_track(m, corpus.LONG, work)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--library", required=True)
    ap.add_argument("--parts", default="tuning,validation")
    ap.add_argument("--modes", default="0,8,-1",
                    help="engine modes; -1 and -2 add the subband and bin oracles (oracle.py)")
    ap.add_argument("--strength", type=float, default=0.5)
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--out", default="build-quality/results")
    ap.add_argument("--kinds", default="speech,music")
    args = ap.parse_args()

    parts = args.parts.split(",")
    modes = [int(m) for m in args.modes.split(",")]
    kinds = args.kinds.split(",")
    out = args.out
    work = os.path.join(out, "..", "cache")
    os.makedirs(out, exist_ok=True)
    os.makedirs(work, exist_ok=True)

    started = time.time()
    library = Library(args.library)
    gain = pass_through_gain(library)
    prepare_sources(parts, work)
    settings = {"work": work, "gain": gain, "modes": modes, "strength": args.strength}

    pairs = []
    for part in parts:
        for kind in kinds:
            for seconds in (corpus.SHORT, corpus.LONG):
                group = [i for i in corpus.items(part)
                         if i["kind"] == kind and i["seconds"] == seconds]
                pairs += [group[j:j + 2] for j in range(0, len(group), 2)]
    # Long streams first, so the pool does not end on one straggler.
    pairs.sort(key=lambda p: -p[0]["seconds"])
    rows = []
    with ProcessPoolExecutor(args.jobs, initializer=_init_worker,
                             initargs=(args.library, settings)) as pool:
        for result in pool.map(run_pair, pairs):
            rows += result
    with open(os.path.join(out, "items.json"), "w") as f:
        json.dump(rows, f)

    text = report.tables(rows, parts, modes, args.strength)
    text += report.goals(rows, modes)
    text += f"\nPass-through gain {gain:.4f}; {len(rows)} item runs in {time.time() - started:.0f} s.\n"
    print(text)
    with open(os.path.join(out, "tables.md"), "w") as f:
        f.write(text)
    report.plot(rows, parts, modes, os.path.join(out, "snri.png"))
    report.spectrograms(library, work, [m for m in modes if m >= 0], args.strength, out)


if __name__ == "__main__":
    main()
