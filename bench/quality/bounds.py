"""What gain rules can reach on the engine's filter bank: every 15 s speech item of the corpus
goes through the subband probe (SubbandProbe.cpp: per hop and subband the powers of the noisy
item, its clean signal and its noise, and the tracked noise), and gain rules are scored on those
tiles instead of through the synthesis.

The score of a gain g per tile is the error energy of g times the noisy samples against the
clean ones, sum over tiles of w * (g^2 P - 2 g X + S) (w samples, P noisy and S clean mean
square, X their cross power, (P + S - N) / 2 by linearity), against the clean energy: the SNR
improvement of the benchmark's tables, without the synthesis (on this filter bank the two agree
within a few hundredths of a dB, for smoothed and unsmoothed gains alike).

Rows: the tracked mode's rule (a copy of denoiser/TrackedGain.cpp at strength 0.5, which the
engine's own figures check); the same rule given the true mean noise power instead of the
tracked one; the best gain any rule of the tile's own causal context can give (the mean-square
optimal gain per cell of a table over the tile's a-posteriori SNR, its neighbours' and the
previous hop's smoothed one, fitted on the tuning part, so its validation row is out of
sample); ideal gains from the true powers (S / P, the same smoothed 1-2-1 as the rule's, and
Wiener S / (S + N)); and the best gain per tile (X / P, which needs the cross power no rule can
know). All with the tracked mode's lowest gain (-21 dB).

Usage: bounds.py --probe PATH/subband_probe [--parts tuning,validation] [--jobs 6]
Normally run as bench/quality/run.sh --bounds, which builds the probe first.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
from quality import prepare_sources  # noqa: E402
from signals import RATE  # noqa: E402

NOISES = ["white", "pink", "brown", "hum", "fan", "babble"]
SAMPLES = np.array([2] * 16 + [8] * 4 + [16] * 4 + [32] * 4 + [64] * 4, float)
WIDTH_CLASS = np.searchsorted([2, 8, 16, 32, 64], SAMPLES)
FLOOR = 10 ** (-21 / 20)
LEAD_HOPS = int(corpus.LEAD_IN * RATE) // 512

# The tracked mode's rule at strength 0.5 (denoiser/TrackedGain.cpp).
NOISE_SCALE = 0.85
LOWEST_BOOST = 3.5
PRIOR_WEIGHT = 0.73
POSTERIOR_SIDE = 0.27
OFFSETS = np.where(SAMPLES <= 2, 1.5, 1.0)

_settings = {}


def _init_worker(settings):
    _settings.update(settings)


def probe_item(item):
    clean, noisy = corpus.mixture(item, _settings["work"])
    with tempfile.TemporaryDirectory() as tmp:
        paths = [os.path.join(tmp, n) for n in ("clean", "noise", "out")]
        clean.astype(np.float32).tofile(paths[0])
        (noisy - clean).astype(np.float32).tofile(paths[1])
        subprocess.run([_settings["probe"]] + paths, check=True)
        tiles = np.fromfile(paths[2], np.float32).reshape(-1, 4, 32).astype(np.float64)
    return item["noise"], tiles


def load(part, probe, work, jobs):
    items = [i for i in corpus.items(part)
             if i["kind"] == "speech" and i["seconds"] == corpus.SHORT]
    with ProcessPoolExecutor(jobs, initializer=_init_worker,
                             initargs=({"probe": probe, "work": work},)) as pool:
        got = list(pool.map(probe_item, items))
    hops = min(len(t) for _, t in got)
    tiles = np.stack([t[:hops] for _, t in got])
    return [n for n, _ in got], tiles[:, :, 0], tiles[:, :, 1], tiles[:, :, 2], tiles[:, :, 3]


def score(noises, P, S, N, G):
    """Mean over the six noises of the per-noise mean SNR improvement after the lead-in."""
    X = 0.5 * (P + S - N)
    after = slice(LEAD_HOPS, None)
    err = np.sum(SAMPLES * (G[:, after] ** 2 * P[:, after] - 2 * G[:, after] * X[:, after]
                            + S[:, after]), axis=(1, 2))
    noise = np.sum(SAMPLES * N[:, after], axis=(1, 2))
    snri = 10 * np.log10(noise / err)
    per = [float(np.mean(snri[[n == name for n in noises]])) for name in NOISES]
    return float(np.mean(per)), per


def smooth121(g):
    out = g.copy()
    out[..., 1:-1] = 0.25 * (g[..., :-2] + g[..., 2:]) + 0.5 * g[..., 1:-1]
    return out


def scaled_noise(P, T):
    n = NOISE_SCALE * T
    n[:, :, 0] *= LOWEST_BOOST
    return np.maximum(n, 1.0)


def smoothed_posterior(P, T):
    post = np.maximum(P, 1.0) / scaled_noise(P, T)
    pad = np.concatenate([post[..., :1], post, post[..., -1:]], axis=-1)
    side = POSTERIOR_SIDE
    return post, pad, side * (pad[..., :-2] + pad[..., 2:]) + (1 - 2 * side) * post


def tracked_rule(P, T):
    P = np.maximum(P, 1.0)
    noise = scaled_noise(P, T)
    _, _, smoothed = smoothed_posterior(P, T)
    gains = np.ones_like(P)
    clean = np.zeros(P[:, 0].shape)
    for h in range(P.shape[1]):
        excess = np.maximum(smoothed[:, h] - OFFSETS, 0.0)
        prior = PRIOR_WEIGHT * clean / noise[:, h] + (1 - PRIOR_WEIGHT) * excess
        g = smooth121(np.maximum(prior / (1 + prior), FLOOR))
        gains[:, h] = g
        clean = g * g * P[:, h]
    return gains


def context_cells(P, T, levels=16):
    """Cell of each tile: width class, its a-posteriori SNR, its neighbours' mean, the previous
    hop's smoothed one, each quantised to `levels` steps from -15 to 35 dB."""
    post, pad, smoothed = smoothed_posterior(P, T)
    neighbours = 0.5 * (pad[..., :-2] + pad[..., 2:])
    previous = np.concatenate([smoothed[:, :1], smoothed[:, :-1]], axis=1)
    cell = np.broadcast_to(WIDTH_CLASS, P.shape).astype(np.int64)
    for f in (post, neighbours, previous):
        db = 10 * np.log10(np.maximum(f, 1e-6))
        step = np.clip(np.rint((db + 15) / 50 * (levels - 1)), 0, levels - 1)
        cell = cell * levels + step.astype(np.int64)
    return cell, 5 * levels ** 3


def fit_table(P, S, N, cells, count, weights):
    """Mean-square optimal gain per cell, each item weighted by 1 / its error under the rule
    (so that the fit serves the mean of the per-item dB figures)."""
    X = 0.5 * (P + S - N)
    w = SAMPLES * weights[:, None, None]
    num = np.bincount(cells.ravel(), (w * X).ravel(), count)
    den = np.bincount(cells.ravel(), (w * P).ravel(), count)
    reg = 1e-3 * np.median(den[den > 0])
    return np.clip((num + FLOOR * reg) / (den + reg), FLOOR, 1.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--probe", required=True)
    ap.add_argument("--parts", default="tuning,validation")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--cache", default="build-quality/cache")
    args = ap.parse_args()
    parts = args.parts.split(",")
    os.makedirs(args.cache, exist_ok=True)
    prepare_sources(sorted(set(parts) | {"tuning"}), args.cache)
    probe = os.path.abspath(args.probe)

    rows = {}
    table = None
    # The table is fitted on the tuning part, so that comes first whether shown or not.
    for part in ["tuning"] + [p for p in parts if p != "tuning"]:
        noises, P, S, N, T = load(part, probe, args.cache, args.jobs)
        rule = tracked_rule(P, T)
        true_noise = np.broadcast_to(N.mean(axis=1, keepdims=True), N.shape).copy()
        cells, count = context_cells(P, T)
        if table is None:
            X = 0.5 * (P + S - N)
            after = slice(LEAD_HOPS, None)
            err = np.sum(SAMPLES * (rule[:, after] ** 2 * P[:, after]
                                    - 2 * rule[:, after] * X[:, after] + S[:, after]), axis=(1, 2))
            table = fit_table(P, S, N, cells, count, 1.0 / err)
        ratio = np.clip(S / np.maximum(P, 1e-30), FLOOR, 1.0)
        gains = [
            ("tracked rule (mode 8)", rule),
            ("tracked rule, true mean noise", tracked_rule(P, true_noise)),
            ("best causal context table", table[cells]),
            ("ideal ratio S/P, smoothed 1-2-1", smooth121(ratio)),
            ("ideal ratio S/P", ratio),
            ("ideal Wiener S/(S+N)", np.clip(S / np.maximum(S + N, 1e-30), FLOOR, 1.0)),
            ("best per tile X/P (cross power)", np.clip(0.5 * (P + S - N) / np.maximum(P, 1e-30),
                                                       FLOOR, 1.0)),
        ]
        if part not in parts:
            continue
        for name, g in gains:
            rows.setdefault(name, {})[part] = score(noises, P, S, N, g)

    print("**Speech SNRi on the filter bank's tiles, 15 s items** "
          "(dB; mean6 over the six noises)\n")
    print("| gains | part | mean6 | " + " | ".join(NOISES) + " |")
    print("|---|---|---|" + "---|" * len(NOISES))
    for name, by_part in rows.items():
        for part in parts:
            mean6, per = by_part[part]
            cells = " | ".join(f"{v:.2f}" for v in per)
            print(f"| {name} | {part} | {mean6:.2f} | {cells} |")


if __name__ == "__main__":
    main()
