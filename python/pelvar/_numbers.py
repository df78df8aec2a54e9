"""The argument checks that the engine (pelvar.Engine) and the file pipeline (pelvar.files)
share: whole numbers, modes and schedules, refused with the same errors in both."""

import operator

import numpy as np

from . import _library

MODES = (0, 1, 2, 4, 8)
INT32_RANGE = (-(2**31), 2**31 - 1)


def integer(value, what):
    """value as a Python int; TypeError for anything that is not an integer (str, float...)."""
    if isinstance(value, bool):
        raise TypeError(f"pelvar: {what} must be an integer, not {value!r}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(
            f"pelvar: {what} must be an integer, not {type(value).__name__} {value!r}"
        ) from None


def mode(value):
    value = integer(value, "the mode")
    if value not in MODES:
        raise ValueError(f"pelvar: unsupported mode {value}; modes are 0, 1, 2, 4 and 8")
    return value


def schedule_seconds(value, what):
    """A schedule time as the engine's 32-bit field takes it: whole, and within its range."""
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        value = int(value)
    value = integer(value, what)
    if not INT32_RANGE[0] <= value <= INT32_RANGE[1]:
        raise ValueError(f"pelvar: {what} {value} is outside the 32-bit range of the schedule")
    return value


def segments(schedule):
    """(begin, end, length, level) rows in seconds as the C interfaces' segment array."""
    rows = list(schedule)
    if not rows:
        raise ValueError("pelvar: a schedule needs at least one segment")
    array = (_library.Segment * len(rows))()
    for i, (begin, end, length, level) in enumerate(rows):
        array[i] = _library.Segment(
            schedule_seconds(begin, f"segment {i} begin"),
            schedule_seconds(end, f"segment {i} end"),
            schedule_seconds(length, f"segment {i} length"),
            float(level),
        )
    return array
