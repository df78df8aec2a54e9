"""The Python module against the library: alignment, agreement with the C++ interface, the
mono/stereo/dtype paths, streaming latency and errors."""

import gc
import os
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import pelvar

RATES = (44100, 48000)


def noisy_stereo(frames, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / 48000.0
    tone = 6000 * np.sin(2 * np.pi * 440 * t)
    noise = rng.normal(0, 1500, size=(frames, 2))
    return np.clip(tone[:, None] + noise, -32767, 32767).astype(np.int16)


def peak_index(signal):
    return int(np.argmax(np.abs(signal.astype(np.float64))))


@pytest.mark.parametrize("rate", RATES)
def test_impulse_stays_in_place(rate):
    audio = np.zeros((20000, 2), dtype=np.int16)
    audio[7000] = (20000, -20000)
    out = pelvar.denoise(audio, rate, strength=0.0)
    assert out.shape == audio.shape and out.dtype == np.int16
    assert peak_index(out[:, 0]) == 7000 and peak_index(out[:, 1]) == 7000
    assert out[7000, 0] > 19000 and out[7000, 1] < -19000


@pytest.mark.parametrize("mode", pelvar.MODES)
def test_same_output_as_the_cpp_interface(mode):
    audio = noisy_stereo(30000, seed=mode)
    block = 4096  # the module's own block size, so both see the same calls
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.raw"), os.path.join(tmp, "out.raw")
        # The module flushes the tail with zeros; give the reference the same stream.
        padded = np.concatenate([audio, np.zeros((block * 2, 2), dtype=np.int16)])
        padded.tofile(src)
        subprocess.run(
            [os.environ["PELVAR_REFERENCE_HOST"], src, dst, "48000", "0.7", str(mode), str(block)],
            check=True,
        )
        reference = np.fromfile(dst, dtype=np.int16).reshape(-1, 2)
    out = pelvar.denoise(audio, 48000, strength=0.7, mode=mode)
    np.testing.assert_array_equal(out, reference[674 : 674 + audio.shape[0]])


def test_mono_paths_keep_shape_and_use_one_channel():
    stereo = noisy_stereo(12000, seed=3)
    mono = stereo[:, 0].copy()
    as_column = mono[:, None]
    both = pelvar.denoise(np.repeat(as_column, 2, axis=1), 48000)
    out_1d = pelvar.denoise(mono, 48000)
    out_col = pelvar.denoise(as_column, 48000)
    assert out_1d.shape == mono.shape and out_col.shape == as_column.shape
    np.testing.assert_array_equal(out_1d, both[:, 0])
    np.testing.assert_array_equal(out_col[:, 0], both[:, 0])


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_float_input_is_scaled_and_returned_as_float(dtype):
    ints = noisy_stereo(12000, seed=5)
    floats = (ints / 32767.0).astype(dtype)
    out = pelvar.denoise(floats, 44100, strength=0.0)
    reference = pelvar.denoise(ints, 44100, strength=0.0)
    assert out.dtype == dtype and out.shape == floats.shape
    np.testing.assert_allclose(out, reference / 32767.0, atol=1e-6)


def test_out_of_range_floats_are_clipped_with_a_warning():
    audio = np.full((3000, 2), 1.5, dtype=np.float32)
    with pytest.warns(UserWarning, match="clipped"):
        out = pelvar.denoise(audio, 48000, strength=0.0)
    assert np.all(np.abs(out) <= 1.0)


def test_schedule_is_accepted():
    audio = noisy_stereo(20000, seed=9)
    out = pelvar.denoise(audio, 48000, schedule=[(0, 10, 10, 0.2), (10, 20, 10, 0.9)])
    assert out.shape == audio.shape


@pytest.mark.parametrize("block", [1, 64, 480, 512, 4096, "random"])
def test_engine_streams_with_one_constant_delay(block):
    engine = pelvar.Engine(48000, strength=0.0)
    frames = 16000
    audio = np.zeros((frames, 2), dtype=np.int16)
    audio[500] = (15000, 15000)
    rng = np.random.default_rng(11)
    outputs, position = [], 0
    while position < frames:
        size = int(rng.integers(1, 3000)) if block == "random" else block
        piece = audio[position : position + size]
        out = engine.process(piece)
        assert out.shape == piece.shape
        outputs.append(out)
        position += piece.shape[0]
    out = np.concatenate(outputs)
    assert peak_index(out[:, 0]) == 500 + engine.delay
    engine.close()


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 22050), ValueError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000, mode=3), ValueError),
        (lambda: pelvar.denoise(np.zeros((100, 3), np.int16), 48000), ValueError),
        (lambda: pelvar.denoise(np.zeros((2, 2, 2), np.int16), 48000), ValueError),
        (lambda: pelvar.denoise(np.zeros(100, np.int32), 48000), TypeError),
        (lambda: pelvar.denoise(np.full(100, np.nan), 48000), ValueError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000, strength=float("nan")), ValueError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000, schedule=[]), ValueError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000, schedule=[(0, 1, 0, 0.5)]),
         ValueError),
        (lambda: pelvar.Engine(96000), ValueError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), "48000"), TypeError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000.0), TypeError),
        (lambda: pelvar.Engine("44100"), TypeError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000, mode="1"), TypeError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000, mode=1.5), TypeError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000,
                                schedule=[(0, 2**32 + 10, 2**32 + 10, 0.5)]), ValueError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000,
                                schedule=[(-(2**31) - 1, 10, 10, 0.5)]), ValueError),
        (lambda: pelvar.denoise(np.zeros(100, np.int16), 48000, schedule=[(0, 10.5, 10, 0.5)]),
         TypeError),
    ],
)
def test_bad_arguments_raise(call, error):
    # A refused argument is one exception, and nothing else: in particular no "Exception
    # ignored" report from the destructor of a handle that never got an engine.
    unraisable = []
    previous_hook = sys.unraisablehook
    sys.unraisablehook = unraisable.append
    try:
        with pytest.raises(error):
            call()
        gc.collect()
    finally:
        sys.unraisablehook = previous_hook
    assert unraisable == []


def test_whole_float_schedule_times_are_taken():
    audio = noisy_stereo(8000, seed=2)
    as_floats = pelvar.denoise(audio, 48000, schedule=[(0.0, 10.0, 10.0, 0.3)])
    np.testing.assert_array_equal(as_floats, pelvar.denoise(audio, 48000, schedule=[(0, 10, 10, 0.3)]))


@pytest.mark.parametrize("shape", [(6000,), (6000, 1), (6000, 2)])
def test_big_endian_int16_gives_the_native_result_in_big_endian(shape):
    native = noisy_stereo(6000, seed=4)[:, : (shape[1] if len(shape) > 1 else 1)].reshape(shape)
    swapped = native.astype(">i2")
    out = pelvar.denoise(swapped, 48000)
    assert out.dtype == np.dtype(">i2") and out.shape == shape
    np.testing.assert_array_equal(out.astype(np.int16), pelvar.denoise(native, 48000))
    engine = pelvar.Engine(48000)
    block = engine.process(swapped)
    assert block.dtype == np.dtype(">i2")
    engine.close()


def test_unsupported_rate_message_names_the_supported_rates():
    with pytest.raises(ValueError, match="44100 and 48000"):
        pelvar.denoise(np.zeros(10, np.int16), 32000)


def test_missing_library_is_a_clear_oserror():
    code = "import pelvar, numpy; pelvar.denoise(numpy.zeros(10, numpy.int16), 48000)"
    env = dict(os.environ, PELVAR_LIBRARY="/nonexistent/libpelvar_c.so")
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert result.returncode != 0
    assert "OSError" in result.stderr and "PELVAR_LIBRARY" in result.stderr


def test_version_is_reported():
    assert pelvar.version().count(".") == 2
