#!/usr/bin/env python3
"""Writes the seed corpus of the tool's file-path fuzz target into corpus/audio-file/.

Small files (under 4 KB, the fuzzing stage's input limit) of the containers and sample formats
the tool reads, at rates that take each path (straight through, resampled up and down), with
one to three channels, plus the awkward cases: floats that are not numbers, a file cut short,
a WAV whose sizes are left open as a streaming recorder leaves them. The PCM containers are
written here byte by byte; FLAC and Ogg Vorbis come from sox when it is installed.
"""
import math
import os
import shutil
import struct
import subprocess
import tempfile

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "audio-file")


def tone(frames, channels, scale):
    return [scale * math.sin(0.07 * i * (c + 1)) for i in range(frames) for c in range(channels)]


def pcm16(samples):
    return b"".join(struct.pack("<h", int(s)) for s in samples)


def riff(tag, rate, channels, fmt_tag, bits, data):
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack(
        "<I", len(data)) + data
    return tag + struct.pack("<I", len(body)) + body


def aiff(rate, channels, data, bits=16):
    frames = len(data) // (channels * bits // 8)
    # 80-bit extended rate, as AIFF stores it.
    exponent = int(math.floor(math.log2(rate)))
    mantissa = int(rate * 2 ** (63 - exponent))
    comm = struct.pack(">hIh", channels, frames, bits) + struct.pack(">HQ", 16383 + exponent,
                                                                   mantissa)
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(
        ">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def au(rate, channels, data_be16):
    return b".snd" + struct.pack(">IIIII", 24, len(data_be16), 3, rate, channels) + data_be16


def caf(rate, channels, data_be16):
    desc = struct.pack(">dIIIIII", float(rate), 0x6C70636D, 2, 2 * channels, 1,
                       channels, 16)
    return (b"caff" + struct.pack(">HH", 1, 0) + b"desc" + struct.pack(">q", len(desc)) + desc +
            b"data" + struct.pack(">q", len(data_be16) + 4) + struct.pack(">I", 0) + data_be16)


def w64(rate, channels, data):
    guid_tail = bytes.fromhex("2e91cf11a5d628db04c10000")
    wave_tail = bytes.fromhex("f3acd3118cd100c04f8edb8a")
    block = channels * 2
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, 16)
    fmt_chunk = b"fmt " + wave_tail + struct.pack("<Q", 24 + len(fmt)) + fmt
    fmt_chunk += b"\0" * (-len(fmt_chunk) % 8)
    data_chunk = b"data" + wave_tail + struct.pack("<Q", 24 + len(data)) + data
    body = fmt_chunk + data_chunk
    return b"riff" + guid_tail + struct.pack("<Q", 40 + len(body)) + b"wave" + wave_tail + body


def rf64(rate, channels, data):
    block = channels * 2
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, 16)
    ds64 = struct.pack("<QQQI", 0, len(data), len(data) // block, 0)
    body = (b"WAVE" + b"ds64" + struct.pack("<I", len(ds64)) + ds64 + b"fmt " +
            struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", 0xFFFFFFFF) + data)
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body


def seeds():
    stereo = pcm16(tone(700, 2, 9000))
    mono = pcm16(tone(1500, 1, 12000))
    be_stereo = b"".join(struct.pack(">h", int(s)) for s in tone(700, 2, 9000))
    floats = [0.4 * s for s in tone(800, 1, 1.0)]
    floats[100], floats[101], floats[300], floats[500] = (float("nan"), float("inf"),
                                                          float("-inf"), 4.0)
    float_data = b"".join(struct.pack("<f", s) for s in floats)
    three = bytes(int(128 + 100 * s) & 0xFF for s in tone(900, 3, 1.0))
    streamed = bytearray(riff(b"RIFF", 48000, 2, 1, 16, stereo))
    streamed[4:8] = b"\xff\xff\xff\xff"
    streamed[40:44] = b"\xff\xff\xff\xff"
    return {
        "wav-16-stereo-22050.wav": riff(b"RIFF", 22050, 2, 1, 16, stereo),
        "wav-16-stereo-48000.wav": riff(b"RIFF", 48000, 2, 1, 16, stereo),
        "wav-16-mono-44100.wav": riff(b"RIFF", 44100, 1, 1, 16, mono),
        "wav-float-nan-96000.wav": riff(b"RIFF", 96000, 1, 3, 32, float_data),
        "wav-8-three-channels-8000.wav": riff(b"RIFF", 8000, 3, 1, 8, three),
        "wav-truncated.wav": riff(b"RIFF", 48000, 2, 1, 16, stereo)[:1500],
        "wav-streamed.wav": bytes(streamed),
        "aiff-16-stereo-32000.aiff": aiff(32000, 2, be_stereo),
        "au-16-stereo-11025.au": au(11025, 2, be_stereo),
        "caf-16-stereo-48000.caf": caf(48000, 2, be_stereo),
        "w64-16-stereo-16000.w64": w64(16000, 2, stereo),
        "rf64-16-stereo-44100.rf64": rf64(44100, 2, stereo),
    }


def sox_seeds(folder):
    """FLAC and Ogg Vorbis, encoded by sox from one of the WAV seeds."""
    if not shutil.which("sox"):
        print("sox not found: FLAC and Ogg seeds left as they are")
        return
    source = os.path.join(folder, "wav-16-mono-44100.wav")
    for name in ("flac-16-mono-44100.flac", "ogg-vorbis-mono-44100.ogg"):
        subprocess.run(["sox", source, os.path.join(folder, name)], check=True)


def main():
    os.makedirs(FOLDER, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(FOLDER, name), "wb") as f:
            f.write(data)
    sox_seeds(FOLDER)


if __name__ == "__main__":
    main()
