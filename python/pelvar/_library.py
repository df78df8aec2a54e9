"""Finds and loads libpelvar_c, and declares the C functions' signatures."""

import ctypes
import ctypes.util
import glob
import os

ENVIRONMENT_SETTING = "PELVAR_LIBRARY"

OK = 0
FAIL = ctypes.c_int32(0x80004005).value
BAD_ARGUMENT = ctypes.c_int32(0x80070057).value


class Segment(ctypes.Structure):
    _fields_ = [
        ("begin", ctypes.c_int32),
        ("end", ctypes.c_int32),
        ("length", ctypes.c_int32),
        ("level", ctypes.c_float),
    ]


def _candidates(stem, setting_name, build_folder):
    """Where a library may be, in the order it is looked for."""
    setting = os.environ.get(setting_name)
    if setting:
        yield setting
        return
    here = os.path.dirname(os.path.abspath(__file__))
    # Next to the module (a wheel or a copy that carries the library).
    yield from sorted(glob.glob(os.path.join(here, f"lib{stem}.so*")))
    # A build tree of the repository this module sits in: `build` before the others (such as
    # an instrumented build-asan, which an ordinary interpreter cannot load).
    repo = os.path.dirname(os.path.dirname(here))
    trees = sorted(glob.glob(os.path.join(repo, "build*")),
                   key=lambda tree: (os.path.basename(tree) != "build", tree))
    for tree in trees:
        yield from sorted(glob.glob(os.path.join(tree, build_folder, f"lib{stem}.so*")))
    # An installed library, through the system's loader.
    found = ctypes.util.find_library(stem)
    if found:
        yield found
    yield f"lib{stem}.so.0"


def find_and_load(stem, setting_name, build_folder, declare):
    """Loads lib`stem` from the first place that has it and declares its functions."""
    tried = []
    for path in _candidates(stem, setting_name, build_folder):
        try:
            lib = ctypes.CDLL(path)
        except OSError as error:
            tried.append(f"{path} ({error})")
            continue
        declare(lib)
        return lib
    raise OSError(
        f"pelvar: cannot load lib{stem}; build it (cmake --build build), install it, or "
        f"point {setting_name} at the library file. Tried: " + "; ".join(tried)
    )


def load():
    return find_and_load("pelvar_c", ENVIRONMENT_SETTING, "capi", _declare)


def _declare(lib):
    engine_p = ctypes.c_void_p
    i32 = ctypes.c_int32
    i16_p = ctypes.POINTER(ctypes.c_int16)
    signatures = {
        "pelvar_create": (i32, [ctypes.POINTER(engine_p)]),
        "pelvar_destroy": (None, [engine_p]),
        "pelvar_init": (i32, [engine_p, i32]),
        "pelvar_reset": (i32, [engine_p]),
        "pelvar_process": (i32, [engine_p, i16_p, i32, i16_p, i32, ctypes.POINTER(i32)]),
        "pelvar_set_level": (i32, [engine_p, ctypes.c_float]),
        "pelvar_get_level": (i32, [engine_p, ctypes.POINTER(ctypes.c_float)]),
        "pelvar_set_mode": (i32, [engine_p, i32]),
        "pelvar_get_mode": (i32, [engine_p, ctypes.POINTER(i32)]),
        "pelvar_set_schedule": (i32, [engine_p, ctypes.POINTER(Segment), i32]),
        "pelvar_set_time_base": (i32, [engine_p, ctypes.c_int64]),
        "pelvar_frame_duration": (i32, [engine_p, ctypes.POINTER(ctypes.c_float)]),
        "pelvar_delay": (i32, [engine_p, ctypes.POINTER(i32)]),
        "pelvar_version": (ctypes.c_char_p, []),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
