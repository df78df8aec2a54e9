#!/usr/bin/env bash
# CI stage: the browser build. Builds the WebAssembly module and the npm package, runs the
# kernel forms' twin tests in WebAssembly, checks the TypeScript declarations, runs the package's node tests (the module against the native tool,
# denoise(), npm pack into a fresh project) and its browser tests in headless chromium (the
# demo page, the AudioWorklet node in OfflineAudioContexts). The demo page's screenshot is
# kept in web/artifacts/. From a fresh clone, on 2 cores with the packages installed: 90 to
# 120 s (the native tool, which scripts/test.sh's build/ normally has already, about 15 s; the
# module 10 s; the twin tests in WebAssembly about 50 s; npm ci, the node and the browser tests
# the rest). Installing emscripten and chromium (about 1.1 GB) adds their download.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
bash scripts/install-deps.sh base tool ci-web
command -v npm >/dev/null || bash scripts/install-deps.sh ci-web-npm
echo "web: packages ready after $(( $(date +%s) - start )) s"

# The native tool is the reference; scripts/test.sh's configuration, so its build is reused.
build="${PELVAR_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELVAR_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target pelvar_tool >/dev/null
export PELVAR_TOOL="$PWD/$build/bin/pelvar"

timeout 900 bash scripts/web-build.sh
echo "web: module and package built after $(( $(date +%s) - start )) s"

# The kernel forms' twin tests built for WebAssembly and run under node: they hold the wasm
# SIMD form (and the SSE form, translated) to the scalar one, as the native twin tests hold
# the x86 forms. GoogleTest is compiled from Debian's sources with the module's flags.
wasm_tests="${PELVAR_WASM_TESTS_BUILD_DIR:-build-wasm-tests}"
twins=(filterbank_QmfNodeTest filterbank_FilterNodeTest denoiser_LowerMedianTest
       denoiser_SubbandKernelsTest denoiser_BandSpreadingTest
       analyzer_FrameMeasuresTest fft_FftTest)
NODE_PATH="${NODE_PATH:-/usr/share/nodejs}" emcmake cmake --preset wasm-tests -B "$wasm_tests" \
    -Wno-dev "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" >/dev/null
NODE_PATH="${NODE_PATH:-/usr/share/nodejs}" timeout 900 \
    cmake --build "$wasm_tests" -j "$(nproc)" --target "${twins[@]}" >/dev/null
for t in "${twins[@]}"; do
    exe="$(find "$wasm_tests/tests" -name "$t.js" | head -n 1)"
    [ -n "$exe" ] || { echo "web: $t was not built" >&2; exit 1; }
    echo "web: $t in WebAssembly"
    timeout 300 node --no-experimental-fetch "$exe" --gtest_brief=1
done
echo "web: WebAssembly twin tests done after $(( $(date +%s) - start )) s"

cd web
timeout 120 npx --no-install tsc -p test/types
timeout 600 node --test test/*.test.js
echo "web: node tests done after $(( $(date +%s) - start )) s"
export PELVAR_WEB_ARTIFACTS="$PWD/artifacts"
timeout 600 node --test test/browser/*.test.js
echo "web: browser tests done after $(( $(date +%s) - start )) s; screenshot: web/artifacts/demo-page.png"
