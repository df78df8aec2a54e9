#!/usr/bin/env bash
# The test command: installs what is missing (as root), configures, builds everything with
# warnings as errors, and runs the unit and integration tests (long soak and fuzz runs are
# labelled and left out; run them with ctest -L soak / -L fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${PELVAR_BUILD_DIR:-build}"
jobs="$(nproc)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELVAR_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'soak|fuzz' --timeout 900
