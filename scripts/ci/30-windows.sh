#!/usr/bin/env bash
# CI stage: pelvar.dll cross-built with mingw-w64 for 64- and 32-bit Windows, its import and
# export tables checked, the unit tests and the Microsoft-ABI conformance host run under Wine.
# The VST3, CLAP and VST2 plugins are built beside it (DPF, from dpf-source); ctest runs the
# CLAP, VST2 and VST3 test hosts on them under Wine and checks their exports and imports.
# A crash of any Windows test fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

# wine32 is an i386 package: the architecture must be known before the install.
if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt-get update -qq
fi
bash scripts/install-deps.sh ci-windows

jobs="$(nproc)"
work="$(mktemp -d)"
export WINEPREFIX="$work/wineprefix"
mkdir -p "$WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# Wine's server and services start with the first Wine process and inherit its standard
# streams: started from ctest they would hold its pipes open. Start them here, detached.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
# Wine's default crash handling can let a crashed process exit with status 0. With a crash
# debugger that does not exist every crash ends the process with a failure status (the tests'
# own main also turns a crash into a failure).
for view in 'Software' 'Software\Wow6432Node'; do
    wine reg add "HKLM\\$view\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" \
        /v Debugger /t REG_SZ /d no-such-debugger.exe /f </dev/null >/dev/null 2>&1
done

for arch in x86_64 i686; do
    build="build-mingw-$arch"
    echo "--- mingw-w64 $arch"
    cmake --preset "mingw-$arch" -B "$build" >/dev/null
    cmake --build "$build" -j "$jobs"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'soak|fuzz' --timeout 900
done
