#!/usr/bin/env python3
"""Writes the seed corpus of the engine fuzz target into corpus/ beside this file.

Each seed is a call sequence in the target's encoding (see EngineFuzzer.cpp): one byte choosing
the rate, then per operation a selector byte (its value modulo 14) followed by that operation's
arguments. The seeds start the fuzzer on the paths a host takes: steady streaming, changes of
level, mode and schedule between blocks, resets, huge blocks, bad arguments and wrong states.
"""
import os
import struct

PROCESS, INIT, LEVEL, MODE, SCHEDULE, TIMEBASE, RESET, UNINIT, RECREATE, QUERIES, RESERVED = (
    0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13)
NOISE, SILENCE, FULL_SCALE, SINE, IMPULSES, BYTES = 3, 0, 1, 5, 4, 2


def process(pairs, pattern=NOISE, special=0, extra=0, seed=12345, count=1):
    if pairs < 2048:
        size = bytes([0]) + struct.pack("<H", pairs)
    elif pairs < 30000:
        size = bytes([230]) + struct.pack("<H", pairs)
    else:
        size = bytes([255]) + struct.pack("<I", pairs)
    after = struct.pack("<I", count) if special == 250 else b""
    return (bytes([PROCESS]) + size + bytes([extra, special]) + after + bytes([pattern]) +
            struct.pack("<IH", seed, 0) + struct.pack("<q", 0))


def level(kind, value=100):
    return bytes([LEVEL, kind, value])


def mode(value):
    if value == 8:
        return bytes([MODE, 190])  # choices 190..199 select the tracked mode
    return bytes([MODE, value + 1])  # small values are (choice % 7) - 1


def schedule(levels, length=2):
    out = bytes([SCHEDULE, 100, len(levels) - 1])
    for value in levels:
        out += bytes([200, length - 1, value])
    return out


def seeds():
    steady = bytes([0]) + b"".join(process(512) for _ in range(12))
    changes = (bytes([1]) + process(700) + level(0) + level(4, 150) + mode(2) +
               schedule([40, 250, 0]) + bytes([TIMEBASE, 10]) + struct.pack("<H", 3) +
               process(1900, SINE) + mode(4) + bytes([RESET]) + process(1600) +
               bytes([QUERIES]) + process(1500))
    huge = bytes([0]) + process(300000, SINE) + process(100) + process(20000, IMPULSES)
    bad = (bytes([0]) + process(512, special=250) + process(512, special=251) +
           process(512, special=252) + process(512, special=253) + process(512, special=254) +
           process(513, extra=3) + bytes([INIT, 200]) + struct.pack("<iii", 1, 16, 48000) +
           process(512) + bytes([UNINIT]) + process(512) + bytes([UNINIT, INIT, 100]) +
           process(4000) + bytes([TIMEBASE, 200]) + struct.pack("<q", -1))
    lifecycle = (bytes([1]) + process(2000) + bytes([RECREATE]) + process(100) +
                 bytes([RESERVED]) + struct.pack("<8i", -1, 0, 7, 1, 2, 3, 4, 5) +
                 bytes([INIT, 10]) + process(3000) + bytes([QUERIES]))
    quiet = bytes([0]) + process(20000, FULL_SCALE) + process(48000, SILENCE) + process(
        4000, BYTES)
    schedules = (bytes([0]) + bytes([SCHEDULE, 20]) + struct.pack("<i", 1) +
                 bytes([SCHEDULE, 40]) + struct.pack("<I", 5) + bytes([SCHEDULE, 5]) +
                 struct.pack("<i", 3) + schedule([255]) + bytes([TIMEBASE, 1]) +
                 struct.pack("<H", 9) + process(6000) + bytes([SCHEDULE, 255, 255]) +
                 struct.pack("<I", 7) + process(4000) + level(1) + process(2000) + level(2) +
                 process(2000))
    modes = bytes([1]) + b"".join(
        mode(m) + level(4, min(40 * abs(m), 250)) + process(1500 + 100 * abs(m))
        for m in (0, 1, 2, 3, 4, 5, -1, 8, 0, 8)) + bytes([QUERIES])
    return {"steady": steady, "changes": changes, "huge-block": huge, "bad-arguments": bad,
            "lifecycle": lifecycle, "silence-after-loud": quiet, "schedules": schedules,
            "modes": modes}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
