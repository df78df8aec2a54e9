"""Finds and loads libpelvar_files (the file pipeline the `pelvar` tool runs on), and declares
its C functions and structures (include/pelvar/pelvar_files.h)."""

import ctypes
import ctypes.util
import glob
import os

from . import _library

ENVIRONMENT_SETTING = "PELVAR_FILES_LIBRARY"

OK = 0
FAILED = 1
USAGE = 2
STOPPED = 3

RECORD_OK = 0
RECORD_SKIPPED = 1
RECORD_FAILED = 2

MESSAGE_SIZE = 4096

PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64)


class Options(ctypes.Structure):
    _fields_ = [
        ("strength", ctypes.c_float),
        ("mode", ctypes.c_int32),
        ("block_frames", ctypes.c_int32),
        ("schedule_path", ctypes.c_char_p),
        ("schedule", ctypes.POINTER(_library.Segment)),
        ("schedule_count", ctypes.c_int32),
        ("spectrogram_path", ctypes.c_char_p),
        ("progress", PROGRESS),
        ("progress_user", ctypes.c_void_p),
        ("stop", ctypes.POINTER(ctypes.c_int32)),
    ]


class Result(ctypes.Structure):
    _fields_ = [
        ("frames", ctypes.c_int64),
        ("rate_hz", ctypes.c_int32),
        ("channels", ctypes.c_int32),
        ("processing_seconds", ctypes.c_double),
    ]


class Record(ctypes.Structure):
    _fields_ = [
        ("input", ctypes.c_char_p),
        ("output", ctypes.c_char_p),
        ("status", ctypes.c_int32),
        ("message", ctypes.c_char_p),
        ("duration_seconds", ctypes.c_double),
        ("rate_hz", ctypes.c_int32),
        ("channels", ctypes.c_int32),
        ("processing_seconds", ctypes.c_double),
    ]


def _candidates():
    """Where the library may be, in the order it is looked for."""
    setting = os.environ.get(ENVIRONMENT_SETTING)
    if setting:
        yield setting
        return
    here = os.path.dirname(os.path.abspath(__file__))
    yield from sorted(glob.glob(os.path.join(here, "libpelvar_files.so*")))
    repo = os.path.dirname(os.path.dirname(here))
    yield from sorted(glob.glob(os.path.join(repo, "build*", "tools", "libpelvar_files.so*")))
    found = ctypes.util.find_library("pelvar_files")
    if found:
        yield found
    yield "libpelvar_files.so.0"


def load():
    tried = []
    for path in _candidates():
        try:
            lib = ctypes.CDLL(path)
        except OSError as error:
            tried.append(f"{path} ({error})")
            continue
        _declare(lib)
        return lib
    raise OSError(
        "pelvar: cannot load libpelvar_files; build it (cmake --build build), install it, or "
        f"point {ENVIRONMENT_SETTING} at the library file. Tried: " + "; ".join(tried)
    )


def _declare(lib):
    i32 = ctypes.c_int32
    plan_p = ctypes.c_void_p
    char_p = ctypes.c_char_p
    float_p = ctypes.POINTER(ctypes.c_float)
    signatures = {
        "pelvar_files_default_options": (None, [ctypes.POINTER(Options)]),
        "pelvar_files_denoise": (
            i32,
            [char_p, char_p, ctypes.POINTER(Options), ctypes.POINTER(Result), char_p,
             ctypes.c_size_t],
        ),
        "pelvar_files_denoise_samples": (
            i32,
            [float_p, float_p, ctypes.c_int64, i32, i32, ctypes.POINTER(Options), char_p,
             ctypes.c_size_t],
        ),
        "pelvar_files_plan_create": (
            i32,
            [ctypes.POINTER(char_p), i32, char_p, char_p, ctypes.POINTER(plan_p), char_p,
             ctypes.c_size_t],
        ),
        "pelvar_files_plan_count": (i32, [plan_p]),
        "pelvar_files_plan_input": (char_p, [plan_p, i32]),
        "pelvar_files_plan_output": (char_p, [plan_p, i32]),
        "pelvar_files_plan_ignored": (i32, [plan_p]),
        "pelvar_files_plan_destroy": (None, [plan_p]),
        "pelvar_files_report_supported": (i32, [char_p]),
        "pelvar_files_write_report": (
            i32, [char_p, ctypes.POINTER(Record), i32, char_p, ctypes.c_size_t]
        ),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
