"""Markdown tables, the goal check, the SNRi plot and the spectrograms of the benchmark."""
import os

import numpy as np

import corpus
from signals import RATE

MODE_NAMES = {0: "0 standard", 1: "1 low cut", 2: "2 auto capture", 4: "4 plain", 8: "8 tracked",
              -1: "subband oracle", -2: "bin oracle"}

# Goals on the validation part at the default strength (mode 8), and the hard limits.
GOALS = [
    ("speech SNRi mean over the six noises", "speech", None, "snri", ">=", 7.0),
    ("speech SNRi pink", "speech", "pink", "snri", ">=", 6.0),
    ("speech SNRi brown", "speech", "brown", "snri", ">=", 6.0),
    ("speech SNRi hum", "speech", "hum", "snri", ">=", 6.0),
    ("speech SNRi fan", "speech", "fan", "snri", ">=", 6.0),
    ("speech SNRi babble", "speech", "babble", "snri", ">=", 3.0),
    ("speech STOI change", "speech", None, "dstoi", ">=", 0.01),
    ("music STOI change", "music", None, "dstoi", ">=", 0.0),
    ("music SNR change, 15 s items", "music15", None, "snri", ">=", 2.0),
    ("music SNR change, 45 s items", "music45", None, "snri", ">=", 2.0),
    ("lead-in noise attenuation (speech)", "speech", None, "leadin", ">=", 15.0),
    ("hard limit: speech STOI change", "speech", None, "dstoi", ">=", 0.0),
    ("hard limit: music STOI change", "music", None, "dstoi", ">=", -0.01),
]


def _select(rows, part=None, mode=None, kind=None, seconds=None, noise=None):
    out = rows
    if part is not None:
        out = [r for r in out if r["part"] == part]
    if mode is not None:
        out = [r for r in out if r["mode"] == mode]
    if kind is not None:
        out = [r for r in out if r["kind"] == kind]
    if seconds is not None:
        out = [r for r in out if r["seconds"] == seconds]
    if noise is not None:
        out = [r for r in out if r["noise"] == noise]
    return out


def _mean(rows, key, noises=corpus.GOAL_NOISES):
    """Mean over noises of the per-noise means (each noise weighs the same)."""
    per = [np.mean([r[key] for r in rows if r["noise"] == n]) for n in noises
           if any(r["noise"] == n for r in rows)]
    return float(np.mean(per)) if per else float("nan")


def _table(rows, modes, title):
    head = ["mode", "SNRi mean6"] + list(corpus.NOISES) + ["ΔSTOI", "segSNRi", "LSD", "ΔLSD",
                                                         "lead-in", "gain spread"]
    lines = [f"\n**{title}** (dB unless noted; SNRi per noise averaged over 0/5/10/20 dB and "
             "sources; mean6 over the six synthetic and babble noises, machine beside them)\n",
             "| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for mode in modes:
        sel = _select(rows, mode=mode)
        if not sel:
            continue
        cells = [MODE_NAMES.get(mode, str(mode)), f"{_mean(sel, 'snri'):.2f}"]
        cells += [f"{np.mean([r['snri'] for r in sel if r['noise'] == n]):.2f}"
                  for n in corpus.NOISES]
        cells += [f"{_mean(sel, 'dstoi'):+.3f}", f"{_mean(sel, 'segsnri'):.2f}",
                  f"{_mean(sel, 'lsd'):.2f}", f"{_mean(sel, 'dlsd'):+.2f}",
                  f"{_mean(sel, 'leadin'):.1f}", f"{_mean(sel, 'spread'):.2f}"]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def tables(rows, parts, modes, strength):
    text = f"# Quality benchmark (strength {strength})\n"
    for part in parts:
        text += f"\n## {part} part\n"
        for kind in ("speech", "music"):
            for seconds in (corpus.SHORT, corpus.LONG):
                sel = _select(rows, part=part, kind=kind, seconds=seconds)
                if sel:
                    text += _table(sel, modes, f"{kind}, {int(seconds)} s items")
    return text


def _goal_value(rows, kind, noise, key):
    if kind.startswith("music") and kind != "music":
        rows = _select(rows, kind="music", seconds=float(kind[5:]))
    else:
        rows = _select(rows, kind=kind)
    if noise is not None:
        rows = _select(rows, noise=noise)
        return float(np.mean([r[key] for r in rows])) if rows else float("nan")
    return _mean(rows, key)


def goals(rows, modes):
    """The goal check for the tracked mode, on every part present (15 s and 45 s together)."""
    if 8 not in modes:
        return ""
    parts = sorted({r["part"] for r in rows}, key=lambda p: p != "tuning")
    text = "\n## Goals, mode 8 (15 s and 45 s items together)\n\n"
    text += "| goal | " + " | ".join(parts) + " | target |\n|---|" + "---|" * len(parts) + "---|\n"
    for name, kind, noise, key, op, target in GOALS:
        cells = []
        for part in parts:
            value = _goal_value(_select(rows, part=part, mode=8), kind, noise, key)
            ok = value >= target
            digits = 3 if key == "dstoi" else 2
            cells.append(f"{value:.{digits}f} {'ok' if ok else 'MISSED'}")
        text += f"| {name} | " + " | ".join(cells) + f" | {op} {target} |\n"
    if 0 in modes:
        cells = []
        for part in parts:
            w8 = np.mean([r["snri"] for r in _select(rows, part=part, mode=8, kind="speech",
                                                    noise="white")])
            w0 = np.mean([r["snri"] for r in _select(rows, part=part, mode=0, kind="speech",
                                                    noise="white")])
            cells.append(f"{w8:.2f} vs {w0:.2f} {'ok' if w8 >= w0 else 'MISSED'}")
        text += "| speech SNRi white, mode 8 vs mode 0 | " + " | ".join(cells) + " | >= |\n"
    return text


def plot(rows, parts, modes, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, len(parts), figsize=(6 * len(parts), 4), squeeze=False)
    width = 0.8 / max(1, len(modes))
    for ax, part in zip(axes[0], parts):
        for j, mode in enumerate(modes):
            sel = _select(rows, part=part, mode=mode, kind="speech")
            values = [np.mean([r["snri"] for r in sel if r["noise"] == n]) for n in corpus.NOISES]
            ax.bar(np.arange(len(corpus.NOISES)) + j * width, values, width,
                   label=MODE_NAMES.get(mode, str(mode)))
        ax.set_xticks(np.arange(len(corpus.NOISES)) + width * (len(modes) - 1) / 2)
        ax.set_xticklabels(corpus.NOISES)
        ax.set_ylabel("speech SNR improvement (dB)")
        ax.set_title(f"{part} part, strength 0.5")
        ax.grid(axis="y", alpha=0.3)
        ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def spectrograms(library, work, modes, strength, out):
    """Input and output spectrograms of a few validation items, one picture each: musical noise
    shows as isolated dots in the noise-only lead-in and the pauses."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from scipy import signal as sps

    chosen = [i for i in corpus.items("validation")
              if (i["kind"], i["noise"], i["snr"], i["seconds"]) in
              (("speech", "fan", 5, 15.0), ("speech", "pink", 10, 15.0),
               ("music", "hum", 10, 45.0), ("speech", "babble", 5, 15.0))]
    for item in chosen:
        if item["id"].split("/")[2] != "0":
            continue
        clean, noisy = corpus.mixture(item, work)
        signals_ = [("input", noisy)]
        for mode in modes:
            signals_.append((f"mode {mode}", library.process(noisy, noisy, RATE, mode,
                                                             strength)[0]))
        fig, axes = plt.subplots(len(signals_), 1, figsize=(10, 2.6 * len(signals_)),
                                 sharex=True)
        for ax, (name, x) in zip(axes, signals_):
            f, t, s = sps.spectrogram(x, RATE, nperseg=1024, noverlap=512)
            keep = f <= 8000
            ax.pcolormesh(t, f[keep], 10 * np.log10(s[keep] + 1e-14), vmin=-130, vmax=-40,
                          shading="auto")
            ax.set_ylabel("Hz")
            ax.set_title(f"{item['id']}: {name}", fontsize=9)
        axes[-1].set_xlabel("s")
        fig.tight_layout()
        name = item["id"].replace("/", "-")
        fig.savefig(os.path.join(out, f"spectrogram-{name}.png"), dpi=80)
        plt.close(fig)
