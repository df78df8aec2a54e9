#!/usr/bin/env python3
"""Writes the seed corpus of the engine fuzz target into corpus/engine/ beside this file.

Each seed is a call sequence in the target's encoding (see EngineFuzzer.cpp): one byte choosing
the first rate, then 8-byte records (selector, flags, 16-bit and 32-bit arguments, little-
endian). The seeds start the fuzzer on the paths a host takes: steady streaming, changes of
level, mode and schedule between blocks, resets, growing blocks, bad arguments and wrong states.
"""
import os
import struct

PROCESS, INIT, LEVEL, MODE, SCHEDULE, TIMEBASE, RESET, UNINIT, RECREATE, QUERIES, RESERVED = (
    0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13)
SILENCE, FULL_SCALE, FAINT, NOISE, IMPULSES, SINE = range(6)
NEGATIVE_BYTES, INT_MIN_BYTES, NULL_IN, NULL_OUT, NULL_COUNT, ALL_NULL = range(1, 7)


def record(selector, flags=0, small=0, large=0):
    return struct.pack("<BBHI", selector, flags, small & 0xFFFF, large & 0xFFFFFFFF)


def process(pairs, pattern=NOISE, special=0, extra=0, seed=12345):
    return record(PROCESS, extra | (special << 2) | (pattern << 5), pairs, seed)


def level(kind, value=100):
    return record(LEVEL, kind, value)


def mode(value):
    # small flags give (flags % 7) - 1; flags from 190 up to 199 give the tracked mode
    return record(MODE, 190 if value == 8 else value + 1)


def schedule(count, seed=7, wild=False):
    return record(SCHEDULE, 64 if wild else 100, count - 1, seed)


def seeds():
    steady = bytes([0]) + b"".join(process(512, seed=i) for i in range(12))
    changes = (bytes([1]) + process(700) + level(0) + level(4, 150) + mode(2) + schedule(3) +
               record(TIMEBASE, 10, 3) + process(1900, SINE) + mode(4) + record(RESET) +
               process(1600) + record(QUERIES) + process(1500))
    growing = bytes([0]) + process(64) + process(4095, SINE) + process(100) + process(
        4000, IMPULSES)
    bad = (bytes([0]) + process(512, special=NEGATIVE_BYTES) +
           process(512, special=INT_MIN_BYTES) + process(512, special=NULL_IN) +
           process(512, special=NULL_OUT) + process(512, special=NULL_COUNT) +
           process(512, special=ALL_NULL) + process(513, extra=3) +
           record(INIT, 200, 0x1001, 48000) + process(512) + record(UNINIT) + process(512) +
           record(INIT, 100) + process(4000) + record(TIMEBASE, 200, 0xFFFF, 0xFFFFFFFF))
    lifecycle = (bytes([1]) + process(2000) + record(RECREATE) + process(100) +
                 record(RESERVED, 3, 7, 0xFFFFFFFF) + record(INIT, 10) + process(3000) +
                 record(QUERIES))
    quiet = (bytes([0]) + process(4000, FULL_SCALE) + process(4000, SILENCE) +
             process(4000, SILENCE) + process(4000, FAINT))
    schedules = (bytes([0]) + record(SCHEDULE, 20, 0, 1) + record(SCHEDULE, 40, 0, 5) +
                 record(SCHEDULE, 5, 0, 3) + schedule(1) + record(TIMEBASE, 1, 9) +
                 process(3000) + schedule(6, wild=True) + process(3000) + level(1) +
                 process(2000) + level(2) + process(2000))
    modes = bytes([1]) + b"".join(mode(m) + level(4, 40 * abs(m)) + process(1500 + 100 * abs(m))
                                  for m in (0, 1, 2, 3, 4, 5, -1, 8))
    return {"steady": steady, "changes": changes, "growing-blocks": growing,
            "bad-arguments": bad, "lifecycle": lifecycle, "silence-after-loud": quiet,
            "schedules": schedules, "modes": modes}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "engine")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
