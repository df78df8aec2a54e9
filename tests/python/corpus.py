"""Small audio files for the batch tests, written here without any audio library: WAV files
of 16- or 32-bit integers or 32-bit floats, any rate and channel count, and a folder tree that
holds the cases a corpus brings (nested folders, mono at 22050 Hz, six channels, a corrupt
file, a file that is not audio)."""

import os
import struct
import subprocess

import numpy as np

_FORMATS = {  # dtype: (WAVE format tag, bits)
    np.dtype(np.int16): (1, 16),
    np.dtype(np.int32): (1, 32),
    np.dtype(np.float32): (3, 32),
}


def write_wav(path, samples, rate):
    """samples: (frames, channels) or 1-D, int16, int32 or float32."""
    samples = np.asarray(samples)
    if samples.ndim == 1:
        samples = samples[:, None]
    tag, bits = _FORMATS[samples.dtype]
    channels = samples.shape[1]
    data = np.ascontiguousarray(samples).astype(samples.dtype.newbyteorder("<")).tobytes()
    block = channels * bits // 8
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16,
                         tag, channels, rate, rate * block, block, bits, b"data", len(data))
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + data)


def read_wav(path, dtype):
    """The samples of a WAV file whose sample type is `dtype`, as (frames, channels)."""
    with open(path, "rb") as f:
        raw = f.read()
    position, channels, data = 12, None, None
    while position + 8 <= len(raw):
        name, size = struct.unpack("<4sI", raw[position : position + 8])
        body = raw[position + 8 : position + 8 + size]
        if name == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
        elif name == b"data":
            data = body
        position += 8 + size + (size & 1)
    return np.frombuffer(data, dtype=np.dtype(dtype).newbyteorder("<")).reshape(-1, channels)


def noise(frames, channels, seed, level=3000):
    """A tone in noise, int16."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)[:, None]
    tone = 0.4 * level * np.sin(2 * np.pi * t * (0.01 + 0.003 * np.arange(channels)))
    return np.clip(tone + rng.normal(0, level, (frames, channels)), -32768, 32767).astype(np.int16)


# The corpus: relative path, rate, channels, seconds.
CORPUS = [
    ("talk.wav", 48000, 2, 1.5),
    ("field/mono22k.wav", 22050, 1, 2.0),
    ("field/deep/surround.wav", 44100, 6, 1.0),
    ("field/deep/float16k.wav", 16000, 2, 1.0),
]
CORRUPT = "field/broken.wav"
NOT_AUDIO = "field/notes.txt"


def make_corpus(root):
    """Writes the corpus under `root`; returns the relative paths of its audio files."""
    for i, (name, rate, channels, seconds) in enumerate(CORPUS):
        samples = noise(int(rate * seconds), channels, seed=i)
        if "float" in name:
            samples = (samples / 32768.0).astype(np.float32)
        write_wav(os.path.join(root, name), samples, rate)
    # A WAV header that promises what is not there, then garbage.
    with open(os.path.join(root, CORRUPT), "wb") as f:
        f.write(b"RIFF\x10\x00\x00\x00WAVEjunk" + bytes(range(256)) * 4)
    with open(os.path.join(root, NOT_AUDIO), "w") as f:
        f.write("recorded on a windy day\n")
    return sorted([name for name, *_ in CORPUS] + [CORRUPT])


def tool():
    return os.environ["PELVAR_TOOL"]


def run_tool(*args, **kwargs):
    return subprocess.run([tool(), *map(str, args)], capture_output=True, text=True, **kwargs)


def tool_output(src, dst, *options):
    """What `pelvar denoise SRC DST` writes, as bytes."""
    result = run_tool("denoise", src, dst, "-q", *options)
    assert result.returncode == 0, result.stderr
    with open(dst, "rb") as f:
        return f.read()


def files_under(root):
    """Every file below root (hidden ones too), relative, sorted."""
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(found)


def make_takes(root, count, seconds=12):
    """`count` mono 48 kHz files, long enough that a batch of them runs for a while."""
    for i in range(count):
        write_wav(os.path.join(root, f"take{i:02d}.wav"), noise(48000 * seconds, 1, seed=i), 48000)
    return sorted(f"take{i:02d}.wav" for i in range(count))


def signal_mid_batch(command, out, signal_number, timeout=60):
    """Starts the batch `command`, sends the signal once its first output is there, and returns
    (return code, seconds from the signal to the end, stderr)."""
    import time

    process = subprocess.Popen([str(part) for part in command], stderr=subprocess.PIPE,
                               text=True)
    deadline = time.monotonic() + timeout
    while not (os.path.isdir(out) and any(not n.startswith(".") for n in os.listdir(out))):
        assert process.poll() is None and time.monotonic() < deadline
        time.sleep(0.005)
    process.send_signal(signal_number)
    sent = time.monotonic()
    _, stderr = process.communicate(timeout=timeout)
    return process.returncode, time.monotonic() - sent, stderr


def make_faulty(root):
    """Two files the tool writes with a warning: float samples that are not numbers or beyond
    full scale (repaired.wav: 2 replaced, 3 clipped), and a WAV cut short (cut.wav, whose
    header promises twice the audio it holds; an error without --allow-truncated)."""
    samples = (noise(4800, 2, seed=7) / 32768.0).astype(np.float32)
    samples[10, 0] = np.nan
    samples[20, 1] = np.inf
    samples[30:33, 0] = 2.0
    write_wav(os.path.join(root, "repaired.wav"), samples, 48000)
    cut = os.path.join(root, "cut.wav")
    write_wav(cut, noise(9600, 2, seed=8), 44100)
    with open(cut, "r+b") as f:
        f.truncate(44 + 9600 * 2)
    return "repaired.wav", "cut.wav"
