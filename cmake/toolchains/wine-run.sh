#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest (the cross builds' emulator).
#
# A crash inside the program is a Windows exception: the tests' main, or the missing crash
# debugger, ends it with a failure status, and that status is passed on. Wine itself, though,
# now and then dies from a Unix signal as a process ends (seen twice in about 5000 test runs,
# each time after the program had reported its result). Only that case, a death by signal, is
# run once more, and said so on the error stream.
wine="${PELVAR_WINE:-wine}"
"$wine" "$@"
status=$?
if [ "$status" -gt 128 ]; then
    echo "wine-run: Wine ended by signal $((status - 128)); running once more: $*" >&2
    "$wine" "$@"
    status=$?
fi
exit "$status"
