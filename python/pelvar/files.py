"""Whole signals, files and folders through the file pipeline of the `pelvar` tool
(libpelvar_files): any rate, any number of channels, and results identical to the tool's.

    pelvar.denoise(audio, 22050)                     # numpy in, numpy out
    pelvar.denoise_file("in.flac", "out.flac")       # like `pelvar denoise in.flac out.flac`
    pelvar.denoise_files(["corpus/"], "clean/")      # like `pelvar denoise corpus -o clean`
"""

import concurrent.futures
import ctypes
import dataclasses
import os
import warnings
from typing import Optional

import numpy as np

from . import _numbers
from . import _files_library as _f

__all__ = ["denoise", "denoise_file", "denoise_files", "write_report", "Result"]

DEFAULT_BLOCK = 4096
# A float sample of 1.0 is this in the engine's 16-bit scale, as in the tool, whose float files
# are read the same way; an int32 sample is 65536 times its 16-bit value.
_FLOAT_SCALE = 32768.0
_INT32_STEP = 65536.0
_INT16_RANGE = (-32768, 32767)
_MAX_CHANNELS = 1024  # PELVAR_FILES_MAX_CHANNELS of include/pelvar/pelvar_files.h

_lib = None


def _c():
    global _lib
    if _lib is None:
        _lib = _f.load()
    return _lib


@dataclasses.dataclass(frozen=True)
class Result:
    """What happened to one file: status "ok", "skipped" or "failed" (with the reason in
    `message`), the input's duration in seconds, rate in Hz and channel count as far as they
    were read (None when not), the processing time in seconds, and the warnings the tool would
    print for the file (samples replaced or clipped, a truncated input let through)."""

    input: str
    output: str
    status: str
    message: str = ""
    duration: Optional[float] = None
    rate: Optional[int] = None
    channels: Optional[int] = None
    seconds: float = 0.0
    warnings: tuple = ()


def _options(strength, mode, schedule, block, stop=None, allow_truncated=False, found=None):
    """The pipeline's options, and the objects they point at (kept alive by the caller); the
    job's warnings are appended to the list `found` when one is given."""
    mode = _numbers.mode(mode)
    block = _numbers.integer(block, "the block size")
    strength = float(strength)
    if not 0.0 <= strength <= 1.0:  # also refuses NaN
        raise ValueError(f"pelvar: the strength must be from 0 to 1, not {strength}")
    options = _f.Options()
    _c().pelvar_files_default_options(ctypes.byref(options))
    options.strength = strength
    options.mode = mode
    options.block_frames = block
    keep = []
    if isinstance(schedule, (str, bytes, os.PathLike)):
        path = os.fsencode(schedule)
        keep.append(path)
        options.schedule_path = path
    elif schedule is not None:
        segments = _numbers.segments(schedule)
        keep.append(segments)
        options.schedule = segments
        options.schedule_count = len(segments)
    if stop is not None:
        options.stop = ctypes.pointer(stop)
    options.allow_truncated = 1 if allow_truncated else 0
    if found is not None:

        def keep_warning(_user, message):
            found.append(message.decode(errors="replace"))

        callback = _f.WARNING(keep_warning)
        keep.append(callback)
        options.warning = callback
    return options, keep


def _raise_for(status, message):
    text = message.value.decode(errors="replace")
    if status == _f.USAGE:
        raise ValueError(f"pelvar: {text}")
    if status == _f.STOPPED:
        raise KeyboardInterrupt(f"pelvar: {text}")
    raise OSError(f"pelvar: {text}")


def _to_engine_scale(array):
    """float32 samples in 16-bit scale, as the tool reads a file of this sample type."""
    kind, size = array.dtype.kind, array.dtype.itemsize
    if kind == "i" and size == 2:
        return array.astype(np.float32)
    if kind == "i" and size == 4:
        return (array.astype(np.float64) * (1.0 / _INT32_STEP)).astype(np.float32)
    if kind == "f" and size in (4, 8):
        if not np.all(np.isfinite(array)):
            raise ValueError("pelvar: audio contains NaN or infinite samples")
        beyond = int(np.count_nonzero(np.abs(array) > 1.0))
        samples = array.astype(np.float32)
        if beyond:
            warnings.warn(
                f"pelvar: {beyond} float samples beyond full scale (-1..1) were clipped to it",
                stacklevel=3,
            )
            samples = np.clip(samples, -1.0, 1.0)
        return samples * np.float32(_FLOAT_SCALE)
    raise TypeError(f"pelvar: audio must be int16, int32, float32 or float64; got {array.dtype}")


def _from_engine_scale(samples, dtype):
    """The output in the input's sample type, rounded as the tool writes such a file."""
    kind, size = dtype.kind, dtype.itemsize
    if kind == "i" and size == 2:
        return np.clip(np.rint(samples), *_INT16_RANGE).astype(dtype)
    if kind == "i" and size == 4:
        wide = np.rint(samples.astype(np.float64) * _INT32_STEP)
        return np.clip(wide, *_numbers.INT32_RANGE).astype(dtype)
    return (samples / np.float32(_FLOAT_SCALE)).astype(dtype)


def denoise(audio, rate, strength=0.5, mode=0, schedule=None, *, channel_axis=-1,
            block=DEFAULT_BLOCK):
    """Denoises a whole signal and returns it time-aligned, with the input's shape and dtype.

    audio: 1-D (mono) or 2-D array with the channels on `channel_axis` (-1: frames x channels,
        as soundfile gives; 0: channels x frames). int16, int32, float32 or float64.
    rate: the sample rate in Hz, any; 44100 and 48000 go straight to the engine, others are
        resampled to 48000 and back, as the tool does.
    strength: 0..1. mode: 0, 1, 2, 4 or 8. schedule: (begin, end, length, level) segments in
        seconds from the signal's start, or the name of a schedule file; `strength` shifts it.
    Channels go in pairs (1+2, 3+4, ...), an odd last one as mono. Floats are scaled to 16 bits
    by 32768 and rounded at the engine's input; samples beyond full scale are clipped to it
    with a warning. The result equals what denoise_file gives for a file of the same samples.
    """
    rate = _numbers.integer(rate, "the sample rate")
    if rate < 1:
        raise ValueError(f"pelvar: the sample rate must be positive, not {rate}")
    array = np.asarray(audio)
    if array.ndim == 1:
        frames_first = array[:, None]
    elif array.ndim == 2:
        axis = _numbers.integer(channel_axis, "channel_axis")
        if axis not in (-2, -1, 0, 1):
            raise ValueError(f"pelvar: channel_axis must be 0 or -1 for 2-D audio, not {axis}")
        frames_first = array if axis in (-1, 1) else array.T
    else:
        raise ValueError(f"pelvar: audio must be 1-D or 2-D; got shape {array.shape}")
    frames, channels = frames_first.shape
    if channels < 1:
        raise ValueError("pelvar: audio has no channels")
    if channels > _MAX_CHANNELS:
        raise ValueError(
            f"pelvar: {channels} channels (at most {_MAX_CHANNELS}): if the array holds the "
            "channels first, pass channel_axis=0"
        )
    samples = np.ascontiguousarray(_to_engine_scale(frames_first), dtype=np.float32)
    options, keep = _options(strength, mode, schedule, block)
    out = np.empty_like(samples)
    message = ctypes.create_string_buffer(_f.MESSAGE_SIZE)
    float_p = ctypes.POINTER(ctypes.c_float)
    status = _c().pelvar_files_denoise_samples(
        samples.ctypes.data_as(float_p), out.ctypes.data_as(float_p), frames, channels, rate,
        ctypes.byref(options), message, _f.MESSAGE_SIZE,
    )
    del keep
    if status != _f.OK:
        _raise_for(status, message)
    result = _from_engine_scale(out, array.dtype)
    if array.ndim == 1:
        return result[:, 0]
    return result if frames_first is array else np.ascontiguousarray(result.T)


def _run(src, dst, options):
    """One file through the pipeline: (status, message, C result)."""
    result = _f.Result()
    message = ctypes.create_string_buffer(_f.MESSAGE_SIZE)
    status = _c().pelvar_files_denoise(
        os.fsencode(src), os.fsencode(dst), ctypes.byref(options), ctypes.byref(result),
        message, _f.MESSAGE_SIZE,
    )
    return status, message, result


def _record(src, dst, status, message, result, warnings=()):
    known = result.rate_hz > 0 and result.frames >= 0
    return Result(
        input=os.fsdecode(src),
        output=os.fsdecode(dst),
        status="ok" if status == _f.OK else "failed",
        message=message.value.decode(errors="replace"),
        duration=result.frames / result.rate_hz if known else None,
        rate=result.rate_hz or None,
        channels=result.channels or None,
        seconds=result.processing_seconds,
        warnings=tuple(warnings),
    )


def denoise_file(src, dst, strength=0.5, mode=0, schedule=None, *, spectrogram=None,
                 block=DEFAULT_BLOCK, allow_truncated=False):
    """Denoises the audio file `src` into `dst`, byte for byte as `pelvar denoise SRC DST` does
    with the same options (see the tool's help); `schedule` is a schedule file's name, and
    `spectrogram` the name of a PNG picture to write as well; `allow_truncated` writes what
    decodes from an input shorter than its header says (else that is an OSError). Returns a
    Result; what the tool would warn about is also issued as a Python warning. Raises OSError
    for a file or format problem and ValueError for bad options; either way `dst` is left as
    it was."""
    found = []
    options, keep = _options(strength, mode, schedule, block, None, allow_truncated, found)
    if spectrogram is not None:
        picture = os.fsencode(spectrogram)
        keep.append(picture)
        options.spectrogram_path = picture
    status, message, result = _run(src, dst, options)
    del keep
    for text in found:
        warnings.warn(f"pelvar: {text}", stacklevel=2)
    if status != _f.OK:
        _raise_for(status, message)
    return _record(src, dst, status, message, result, found)


@dataclasses.dataclass(frozen=True)
class _Settings:
    """The options of a batch, as plain values a cluster's workers can unpickle."""

    strength: float
    mode: int
    schedule: object
    block: int
    allow_truncated: bool = False


def _make_parents(path):
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)


def _denoise_one(src, dst, settings, stop=None):
    """A batch's job, on whichever process runs it: a Result, also for a failure."""
    try:
        found = []
        options, keep = _options(settings.strength, settings.mode, settings.schedule,
                                 settings.block, stop, settings.allow_truncated, found)
        _make_parents(dst)
    except (OSError, ValueError) as error:
        return Result(os.fsdecode(src), os.fsdecode(dst), "failed", str(error))
    status, message, result = _run(src, dst, options)
    del keep
    if status == _f.STOPPED:
        return None
    return _record(src, dst, status, message, result, found)


def _plan(inputs, output_dir, format):
    """[(input, output)] and the count of other files, as the tool plans a batch."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    encoded = [os.fsencode(path) for path in inputs]
    array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    plan = ctypes.c_void_p()
    message = ctypes.create_string_buffer(_f.MESSAGE_SIZE)
    lib = _c()
    status = lib.pelvar_files_plan_create(
        array, len(encoded), os.fsencode(output_dir),
        None if format is None else os.fsencode(format), ctypes.byref(plan), message,
        _f.MESSAGE_SIZE,
    )
    if status != _f.OK:
        _raise_for(status, message)
    try:
        pairs = [
            (os.fsdecode(lib.pelvar_files_plan_input(plan, i)),
             os.fsdecode(lib.pelvar_files_plan_output(plan, i)))
            for i in range(lib.pelvar_files_plan_count(plan))
        ]
        return pairs, lib.pelvar_files_plan_ignored(plan)
    finally:
        lib.pelvar_files_plan_destroy(plan)


def write_report(path, results):
    """Writes Result records as the tool's --report does (.csv or .json by the name)."""
    records = (_f.Record * max(len(results), 1))()
    keep = []
    status_codes = {"ok": _f.RECORD_OK, "skipped": _f.RECORD_SKIPPED, "failed": _f.RECORD_FAILED}
    for i, result in enumerate(results):
        texts = [os.fsencode(result.input), os.fsencode(result.output), result.message.encode()]
        keep.extend(texts)
        records[i] = _f.Record(
            texts[0], texts[1], status_codes[result.status], texts[2],
            -1.0 if result.duration is None else result.duration, result.rate or 0,
            result.channels or 0, result.seconds,
        )
    message = ctypes.create_string_buffer(_f.MESSAGE_SIZE)
    status = _c().pelvar_files_write_report(os.fsencode(path), records, len(results), message,
                                            _f.MESSAGE_SIZE)
    if status != _f.OK:
        _raise_for(status, message)


def _finish(results, report):
    """The records of the files that finished, also written to the report if one is wanted."""
    finished = [result for result in results if result is not None]
    if report is not None:
        write_report(report, finished)
    return finished


def _usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def denoise_files(inputs, output_dir, *, client=None, jobs=None, skip_existing=False,
                  format=None, strength=0.5, mode=0, schedule=None, block=DEFAULT_BLOCK,
                  report=None, allow_truncated=False):
    """Denoises every audio file of `inputs` (files and folders, searched recursively) into
    `output_dir` under the same relative paths, as `pelvar denoise INPUTS... -o OUTPUT_DIR`
    does, and returns one Result per input file in a stable order; failures are records, not
    exceptions. Colliding outputs, outputs that are inputs, or a bad `format` raise ValueError
    before anything runs.

    client: a dask.distributed.Client: each file is a task on its workers (which need this
        package and the same paths, read and write). Without it, `jobs` threads of this process
        (default: the cores it may use).
    skip_existing: leave outputs that exist alone (status "skipped").
    format: an extension (e.g. "flac") every output takes; default: each input's own.
    report: also write the records to this .csv or .json file.
    allow_truncated: as in denoise_file; each Result carries its file's warnings.
    """
    if report is not None and not _c().pelvar_files_report_supported(os.fsencode(report)):
        raise ValueError(f"pelvar: the report {report!r} must end in .csv or .json")
    # Checked here, so that a bad option is one exception and not a failure per file.
    _options(strength, mode, schedule, block)
    settings = _Settings(float(strength), int(mode), schedule, int(block), bool(allow_truncated))
    pairs, _ignored = _plan(inputs, output_dir, format)
    results = [None] * len(pairs)
    todo = []
    for i, (src, dst) in enumerate(pairs):
        if skip_existing and os.path.lexists(dst):
            results[i] = Result(src, dst, "skipped", "output exists")
        else:
            todo.append(i)
    try:
        if client is not None:
            _run_on_cluster(client, pairs, todo, settings, results)
        else:
            _run_here(jobs, pairs, todo, settings, results)
    except BaseException:
        # Interrupted: what finished is still reported.
        _finish(results, report)
        raise
    return _finish(results, report)


def _run_on_cluster(client, pairs, todo, settings, results):
    from dask.distributed import as_completed

    futures = client.map(
        _denoise_one, [pairs[i][0] for i in todo], [pairs[i][1] for i in todo],
        settings=settings, pure=False,
    )
    index = {future.key: i for future, i in zip(futures, todo)}
    try:
        for future in as_completed(futures):
            results[index[future.key]] = future.result()
    except BaseException:
        client.cancel([future for future in futures if future.status != "finished"])
        # Files that finished meanwhile are written: their records belong in the report.
        for future in futures:
            if future.status == "finished" and results[index[future.key]] is None:
                results[index[future.key]] = future.result()
        raise


def _run_here(jobs, pairs, todo, settings, results):
    workers = _numbers.integer(jobs, "jobs") if jobs is not None else _usable_cores()
    if workers < 1:
        raise ValueError(f"pelvar: jobs must be 1 or more, not {workers}")
    stop = ctypes.c_int32(0)
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(_denoise_one, *pairs[i], settings, stop): i for i in todo}
        try:
            for future in concurrent.futures.as_completed(futures):
                results[futures[future]] = future.result()
        except BaseException:
            # Ctrl-C: jobs not started are dropped, running ones stop at their next block and
            # leave nothing behind; the files that finished meanwhile keep their records.
            stop.value = 1
            for future in futures:
                future.cancel()
            pool.shutdown(wait=True)
            for future, i in futures.items():
                if future.done() and not future.cancelled() and future.exception() is None:
                    results[i] = results[i] or future.result()
            raise
