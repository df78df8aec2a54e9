"""Finds and loads libpelvar_files (the file pipeline the `pelvar` tool runs on), and declares
its C functions and structures (include/pelvar/pelvar_files.h)."""

import ctypes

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
WARNING = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)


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
        ("allow_truncated", ctypes.c_int32),
        ("warning", WARNING),
        ("warning_user", ctypes.c_void_p),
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


def load():
    return _library.find_and_load("pelvar_files", ENVIRONMENT_SETTING, "tools", _declare)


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
