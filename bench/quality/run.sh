#!/usr/bin/env bash
# The quality benchmark in one command: installs the corpus packages (as root; otherwise it
# reports what is missing), builds the C interface library in build-quality/, generates the
# corpus into build-quality/cache/ and prints the tables of both parts. Output files (tables,
# plot, spectrograms, per-item figures) go to build-quality/results/. Extra arguments go to
# quality.py (for instance --parts tuning --modes 0,8 --strength 0.6 --jobs 4).
# With --bounds first, it builds the subband probe instead (the benchmarks' CMake folder on) and
# prints what gain rules can reach on the filter bank (bounds.py; the other arguments go there).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh base ci-quality
build="${PELVAR_QUALITY_BUILD_DIR:-build-quality}"
bounds=OFF
if [ "${1:-}" = --bounds ]; then
    bounds=ON
    shift
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELVAR_BUILD_TOOLS=OFF \
    -DPELVAR_BUILD_PLUGINS=OFF -DPELVAR_BUILD_BENCH=$bounds >/dev/null
target=pelvar_c
[ $bounds = ON ] && target=subband_probe
cmake --build "$build" -j "${PELVAR_QUALITY_BUILD_JOBS:-8}" --target $target >/dev/null
# Debian's numpy and scipy, whatever python3 comes first on the path.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
if [ $bounds = ON ]; then
    exec "$python" bench/quality/bounds.py --probe "$build/bench/subband_probe" \
        --cache "$build/cache" "$@"
fi
exec "$python" bench/quality/quality.py --library "$build/capi/libpelvar_c.so" \
    --out "$build/results" "$@"
