#!/usr/bin/env bash
# Builds the npm package's WebAssembly module (emcmake, preset wasm) into web/dist/pelvar.wasm
# and installs the package's development tools from web/package-lock.json. Used by the demo
# command and the web CI stage.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's emcc runs on Debian's node modules (acorn); with a node of another origin first on
# PATH it finds them only through NODE_PATH.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
build="${PELVAR_WASM_BUILD_DIR:-build-wasm}"
jobs="$(nproc)"
emcmake cmake --preset wasm -B "$build" -Wno-dev \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" >/dev/null
cmake --build "$build" -j "$jobs" --target pelvar_wasm
mkdir -p web/dist
cp "$build/web/pelvar.wasm" web/dist/pelvar.wasm
# The development tools only (puppeteer-core drives the system's chromium and downloads no
# browser of its own; typescript checks the declarations). The package itself has no
# dependencies.
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules ]; then
    (cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
echo "web: module web/dist/pelvar.wasm ($(stat -c %s web/dist/pelvar.wasm) bytes)"
