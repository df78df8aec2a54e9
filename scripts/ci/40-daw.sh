#!/usr/bin/env bash
# CI stage: the plugins in a real DAW. Ardour's headless Lua session tool (ardour7-lua, dummy
# backend) builds a session per plugin format (VST3, LV2, LADSPA), exports it, and the export
# must equal the command-line tool's output on the same file (ctest label daw). It reuses the
# build of scripts/test.sh (same folder, same configuration): only Ardour is new here.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh ci-daw
build="${PELVAR_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELVAR_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# Each run has its own Ardour configuration, plugin cache and session: they run side by side.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L daw --timeout 600
