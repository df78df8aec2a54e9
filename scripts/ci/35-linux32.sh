#!/usr/bin/env bash
# CI stage: the library and its whole test suite built for 32-bit x86 Linux (-m32) and run
# natively: the processor probe's EFLAGS test, SSE kernels compiled for those files only, and
# 32-bit arithmetic and pointer sizes. Left out: the benchmarks, the plugins (their hosts on
# this machine are 64-bit programs) and the command-line tool (its audio and image libraries
# would be needed as i386 packages too); the Python tests skip themselves in this build.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh ci-linux32

jobs="$(nproc)"
build="build-linux32"
cmake --preset linux-i386 -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'soak|fuzz' --timeout 900
