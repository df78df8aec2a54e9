#!/usr/bin/env python3
"""Instructions per stereo pair by part, from a callgrind profile of profile_stream.

Usage: bench/profile_parts.py CALLGRIND_OUT PAIRS
Runs callgrind_annotate on the file and splits the inclusive counts of Process into the
engine's parts (see bench/README.md, "Profiling"). PAIRS is blocks x 512.
"""
import re
import subprocess
import sys


def calling_tree(path):
    """{caller: {callee: inclusive count}} and {function: inclusive count}."""
    text = subprocess.run(
        ["callgrind_annotate", "--inclusive=yes", "--tree=calling", "--threshold=100", path],
        capture_output=True, text=True, check=True).stdout
    line_re = re.compile(r"^\s*([\d,]+)\s+\([^)]*\)\s+([*>])\s+\S+?:(.*?)(?: \(\d[\d,]*x\))? \[")
    calls, totals, current = {}, {}, None
    for line in text.splitlines():
        match = line_re.match(line)
        if not match:
            continue
        count = int(match.group(1).replace(",", ""))
        name = match.group(3)
        if match.group(2) == "*":
            current = name
            totals[name] = count
            calls.setdefault(name, {})
        elif current is not None:
            calls[current][name] = calls[current].get(name, 0) + count
    return calls, totals


def find(table, prefix):
    return sum(v for k, v in table.items() if k.startswith(prefix) and "'" not in k)


def main():
    calls, totals = calling_tree(sys.argv[1])
    pairs = int(sys.argv[2])
    total = find(totals, "pelvar::NoiseReducer::Process(")
    hop = calls.get(next(k for k in calls if k.startswith("pelvar::NoiseReducer::RunHop(")), {})
    measure = calls.get(next(k for k in calls if k.startswith("pelvar::SpectrumAnalyzer::MeasureFrame(")), {})
    suppress = find(totals, "pelvar::SubbandDenoiser::SuppressBlock(")
    parts = [
        ("filter-bank tree", find(totals, "pelvar::SubbandDenoiser::FeedInput(")
         + find(totals, "pelvar::SubbandDenoiser::ProduceOutput(")),
        ("suppression (gain rule, block threshold)", suppress
         + find(totals, "pelvar::SubbandDenoiser::TakeNoiseSpectrum(")),
        ("  of which the medians", find(totals, "pelvar::LowerMedian")),
        ("analyzer, without its FFT", find(totals, "pelvar::SpectrumAnalyzer::AnalyzeWindowedFrame(")
         - find(measure, "pelvar::rdft(")),
        ("forward rdft (engine)", find(hop, "pelvar::rdft(")),
        ("backward rdft (analyzer)", find(measure, "pelvar::rdft(")),
    ]
    counted = sum(v for name, v in parts if not name.startswith(" "))
    parts.append(("engine: framing, window, conversion", total - counted))
    for name, value in parts:
        print(f"{name:45s} {value / pairs:8.1f}  ({100.0 * value / total:4.1f} %)")
    print(f"{'total':45s} {total / pairs:8.1f}")


if __name__ == "__main__":
    main()
