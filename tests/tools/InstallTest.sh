#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds a tiny host against it twice: with
# the flags pkg-config gives, and with find_package(pelvar). Each host must run and get audio
# back; the installed tool must run too.
# Usage: InstallTest.sh BUILD_DIR SOURCE_DIR CXX [CXX_FLAGS]
#   CXX_FLAGS: the build's own flags, so that hosts of an instrumented (sanitizer) library link.
set -euo pipefail
build="$1" source="$2" cxx="$3" flags="${4:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir="$(dirname "$(find "$prefix" -name 'libpelvar.so.*.*' | head -n1)")"
test -L "$libdir/libpelvar.so" || { echo "no libpelvar.so link in $libdir"; exit 1; }
soname="$(readelf -d "$libdir/libpelvar.so" | sed -n 's/.*SONAME.*\[\(.*\)\].*/\1/p')"
[[ "$soname" == libpelvar.so.* ]] || { echo "unexpected SONAME '$soname'"; exit 1; }
test -f "$prefix/include/pelvar/pelvar.h"
"$prefix/bin/pelvar" --version

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cxx" -std=c++17 $flags -o "$work/host-pc" "$source/tests/tools/host/host.cpp" \
    $(pkg-config --cflags --libs pelvar)
LD_LIBRARY_PATH="$libdir" "$work/host-pc"

cmake -S "$source/tests/tools/host" -B "$work/host-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/host-build" >/dev/null
"$work/host-build/host"  # the imported target carries the library's path (build RPATH)
echo "install test passed"
