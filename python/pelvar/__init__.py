"""Pelvar: real-time noise reduction for stereo audio, from numpy.

    import pelvar
    denoised = pelvar.denoise(audio, 48000)            # same shape and dtype, time-aligned

For live use, pelvar.Engine(rate).process(block) returns a block of the same length, running
`engine.delay` samples behind the input.
"""

import ctypes
import operator
import warnings

import numpy as np

from . import _library

__all__ = ["denoise", "Engine", "SUPPORTED_RATES", "MODES", "version"]

SUPPORTED_RATES = (44100, 48000)
MODES = (0, 1, 2, 4, 8)

# The engine holds back at most this many pairs between what it has taken and what it has
# returned, whatever the block sizes, so a fixed-latency stream needs this much on top of the
# content delay. It is PELVAR_MAX_HOLDBACK_PAIRS of include/pelvar/pelvar.h, which the C
# interface does not report (it reports the content delay, read from pelvar_delay below).
_MAX_HOLD_BACK_PAIRS = 2559
_BLOCK_PAIRS = 4096
_INT16_SCALE = 32767.0

_lib = None


def _c():
    global _lib
    if _lib is None:
        _lib = _library.load()
    return _lib


def version():
    """The version of the loaded library."""
    return _c().pelvar_version().decode()


def _check(status, what):
    if status == _library.OK:
        return
    if status == _library.BAD_ARGUMENT:
        raise ValueError(f"pelvar: {what}: bad argument")
    raise RuntimeError(f"pelvar: {what}: refused by the engine")


_INT32_RANGE = (-(2**31), 2**31 - 1)


def _whole_number(value, what):
    """value as a Python int; TypeError for anything that is not an integer (str, float...)."""
    if isinstance(value, bool):
        raise TypeError(f"pelvar: {what} must be an integer, not {value!r}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(
            f"pelvar: {what} must be an integer, not {type(value).__name__} {value!r}"
        ) from None


def _check_rate(rate):
    rate = _whole_number(rate, "the sample rate")
    if rate not in SUPPORTED_RATES:
        raise ValueError(
            f"pelvar: unsupported sample rate {rate} Hz; supported rates are 44100 and 48000 Hz"
        )
    return rate


def _check_mode(mode):
    mode = _whole_number(mode, "the mode")
    if mode not in MODES:
        raise ValueError(f"pelvar: unsupported mode {mode}; modes are 0, 1, 2, 4 and 8")
    return mode


def _schedule_seconds(value, what):
    """A schedule time as the engine's 32-bit field takes it: whole, and within its range."""
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        value = int(value)
    value = _whole_number(value, what)
    if not _INT32_RANGE[0] <= value <= _INT32_RANGE[1]:
        raise ValueError(f"pelvar: {what} {value} is outside the 32-bit range of the schedule")
    return value


class _Handle:
    """Owns one engine of the C library."""

    # Set before anything can fail, so that close() (and the destructor) of a handle whose
    # arguments were refused has nothing to do.
    _engine = None

    def __init__(self, rate, strength, mode, schedule):
        rate = _check_rate(rate)
        mode = _check_mode(mode)
        lib = _c()
        self._lib = lib
        self._engine = ctypes.c_void_p()
        _check(lib.pelvar_create(ctypes.byref(self._engine)), "create")
        try:
            _check(lib.pelvar_init(self._engine, rate), "init")
            _check(lib.pelvar_set_level(self._engine, float(strength)), "strength")
            _check(lib.pelvar_set_mode(self._engine, mode), "mode")
            if schedule is not None:
                self._set_schedule(schedule)
            delay = ctypes.c_int32()
            _check(lib.pelvar_delay(self._engine, ctypes.byref(delay)), "delay")
            self.content_delay = delay.value
        except Exception:
            self.close()
            raise

    def _set_schedule(self, schedule):
        rows = list(schedule)
        if not rows:
            raise ValueError("pelvar: a schedule needs at least one segment")
        array = (_library.Segment * len(rows))()
        for i, row in enumerate(rows):
            begin, end, length, level = row
            array[i] = _library.Segment(
                _schedule_seconds(begin, f"segment {i} begin"),
                _schedule_seconds(end, f"segment {i} end"),
                _schedule_seconds(length, f"segment {i} length"),
                float(level),
            )
        _check(self._lib.pelvar_set_schedule(self._engine, array, len(rows)), "schedule")
        _check(self._lib.pelvar_set_time_base(self._engine, 0), "schedule time base")

    def process(self, pairs):
        """pairs: C-contiguous int16 array of shape (n, 2). Returns the pairs that are ready."""
        n = pairs.shape[0]
        out = np.empty((n, 2), dtype=np.int16)
        got = ctypes.c_int32()
        i16_p = ctypes.POINTER(ctypes.c_int16)
        _check(
            self._lib.pelvar_process(
                self._engine,
                pairs.ctypes.data_as(i16_p),
                n,
                out.ctypes.data_as(i16_p),
                n,
                ctypes.byref(got),
            ),
            "process",
        )
        return out[: got.value]

    def close(self):
        if self._engine:
            self._lib.pelvar_destroy(self._engine)
        self._engine = None

    def __del__(self):
        self.close()


def _as_pairs(audio):
    """Returns (int16 pairs (n, 2), layout) for 1-D, (n, 1) and (n, 2) input."""
    array = np.asarray(audio)
    if array.ndim == 1:
        layout = "mono-1d"
        samples = array
    elif array.ndim == 2 and array.shape[1] in (1, 2):
        layout = "mono-column" if array.shape[1] == 1 else "stereo"
        samples = array
    else:
        raise ValueError(
            "pelvar: audio must be 1-D (mono) or 2-D with shape (frames, 1) or (frames, 2); "
            f"got shape {array.shape}"
        )

    if array.dtype.kind == "i" and array.dtype.itemsize == 2:
        ints = samples.astype(np.int16, copy=False)  # big-endian int16 to the machine's order
    elif np.issubdtype(array.dtype, np.floating):
        if not np.all(np.isfinite(samples)):
            raise ValueError("pelvar: audio contains NaN or infinite samples")
        if samples.size and np.max(np.abs(samples)) > 1.0:
            warnings.warn("pelvar: float samples outside -1..1 were clipped", stacklevel=3)
        ints = np.rint(np.clip(samples, -1.0, 1.0) * _INT16_SCALE).astype(np.int16)
    else:
        raise TypeError(f"pelvar: audio must be int16 or floating point; got {array.dtype}")

    if layout == "mono-1d":
        pairs = np.repeat(ints[:, None], 2, axis=1)
    elif layout == "mono-column":
        pairs = np.repeat(ints, 2, axis=1)
    else:
        pairs = ints
    return np.ascontiguousarray(pairs, dtype=np.int16), layout


def _from_pairs(pairs, layout, dtype):
    if layout == "mono-1d":
        result = pairs[:, 0]
    elif layout == "mono-column":
        result = pairs[:, :1]
    else:
        result = pairs
    if np.issubdtype(dtype, np.floating):
        return (result.astype(np.float64) / _INT16_SCALE).astype(dtype)
    return result.astype(dtype)  # a copy, in the input's byte order


def denoise(audio, rate, strength=0.5, mode=0, schedule=None):
    """Denoises a whole signal and returns it time-aligned, with the input's shape and dtype.

    audio: 1-D (mono), (frames, 1) or (frames, 2) array of int16 or floats in -1..1 (floats
        outside that range are clipped, with a warning).
    rate: 44100 or 48000 (Hz).
    strength: 0..1. mode: 0, 1, 2, 4 or 8.
    schedule: optional list of (begin, end, length, level) segments in seconds, timed from the
        start of the signal.
    Mono is processed through both channels of one engine.
    """
    pairs, layout = _as_pairs(audio)
    dtype = np.asarray(audio).dtype
    handle = _Handle(rate, strength, mode, schedule)
    try:
        n = pairs.shape[0]
        out = np.zeros((n, 2), dtype=np.int16)
        skip = handle.content_delay  # the first pairs returned precede the signal
        filled = 0
        zeros = np.zeros((_BLOCK_PAIRS, 2), dtype=np.int16)
        position = 0
        while filled < n:
            if position < n:
                block = pairs[position : position + _BLOCK_PAIRS]
                position += block.shape[0]
            else:
                block = zeros  # flush the tail
            ready = handle.process(np.ascontiguousarray(block))
            if skip:
                dropped = min(skip, ready.shape[0])
                ready = ready[dropped:]
                skip -= dropped
            take = min(ready.shape[0], n - filled)
            out[filled : filled + take] = ready[:take]
            filled += take
    finally:
        handle.close()
    return _from_pairs(out, layout, dtype)


class Engine:
    """A stream for live use: every process(block) returns a block of the same length.

    The output runs `delay` samples behind the input, one constant whatever the block sizes.
    Blocks are int16 or float arrays shaped like denoise()'s input.
    """

    def __init__(self, rate, strength=0.5, mode=0, schedule=None):
        self._handle = _Handle(rate, strength, mode, schedule)
        self.rate = operator.index(rate)
        self._delay = self._handle.content_delay + _MAX_HOLD_BACK_PAIRS
        # Output waiting to be handed out, primed so that the queue never runs dry.
        self._queue = np.zeros((_MAX_HOLD_BACK_PAIRS, 2), dtype=np.int16)

    @property
    def delay(self):
        """Samples (per channel) by which every returned block lags the input."""
        return self._delay

    def set_strength(self, strength):
        _check(self._handle._lib.pelvar_set_level(self._handle._engine, float(strength)),
               "strength")

    def process(self, block):
        pairs, layout = _as_pairs(block)
        dtype = np.asarray(block).dtype
        ready = self._handle.process(pairs)
        self._queue = np.concatenate([self._queue, ready])
        n = pairs.shape[0]
        out, self._queue = self._queue[:n], self._queue[n:]
        return _from_pairs(out, layout, dtype)

    def close(self):
        self._handle.close()
