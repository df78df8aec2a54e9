#!/usr/bin/env bash
# The C interface as packaged: installs the build tree into a temporary prefix, checks the
# pelvar_c pkg-config file (version, a C host built with its flags) and the CMake package's
# pelvar::pelvar_c, then builds the same hosts with the source tree as a subdirectory of a
# parent project, where only the libraries are configured.
# Usage: PackageTest.sh BUILD_DIR SOURCE_DIR VERSION CC CXX [FLAGS [TOOLCHAIN]]
#   FLAGS: the build's own compiler flags, so that hosts of an instrumented library link;
#   TOOLCHAIN: the build's toolchain file, if it has one, for the parent project's build.
set -euo pipefail
build="$1" source="$2" version="$3" cc="$4" cxx="$5" flags="${6:-}" toolchain="${7:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
pc="$(find "$prefix" -name pelvar_c.pc | head -n1)"
[ -n "$pc" ] || { echo "no pelvar_c.pc installed"; exit 1; }
libdir="$(dirname "$(dirname "$pc")")"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion pelvar_c)" = "$version" ] || { echo "pelvar_c.pc: wrong version"; exit 1; }
[ "$(pkg-config --modversion pelvar)" = "$version" ] || { echo "pelvar.pc: wrong version"; exit 1; }
# The compiler's own C dialect, as for the build's C test: in strict ISO mode a 32-bit x87
# build would compare float constants in extended precision.
# shellcheck disable=SC2046
"$cc" $flags -o "$work/c-host-pc" "$source/tests/capi/CApiTest.c" \
    $(pkg-config --cflags --libs pelvar_c) -lm
LD_LIBRARY_PATH="$libdir" "$work/c-host-pc"

for from in package subdirectory; do
    cmake -S "$source/tests/capi/host" -B "$work/host-$from" -DPELVAR_FROM="$from" \
        -DPELVAR_SOURCE_DIR="$source" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
    cmake --build "$work/host-$from" -j 2 >/dev/null
    "$work/host-$from/c_host"
    "$work/host-$from/cpp_host"
    echo "C interface from the $from: hosts run"
done
echo "package test passed"
