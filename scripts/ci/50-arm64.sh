#!/usr/bin/env bash
# CI stage: the library, the C interface, the tests, the command-line tool and the LADSPA and
# LV2 plugins built for 64-bit ARM Linux (cmake/toolchains/linux-aarch64.cmake, with clang:
# scripts/deps/ci-arm64.txt says why), the tests run under qemu-aarch64 (the soak and fuzz runs
# left out by label, as everywhere), then the tool runs once on the example under qemu. The
# plugins are loaded and run by the plugin tests (an ARM test program opening the ARM plugin
# libraries). The NEON form is chosen there; its twin tests hold it to the scalar form.
#
# Left out of the emulated test run (CMakePresets.json, test preset arm64): tests that start
# other programs (the tool's tests and the plugin tests that compare with the tool run it as a
# child, the plugin host and DAW tests run this machine's x86 hosts, the install and package
# tests build hosts natively, the export check runs the build machine's tools on the ARM
# plugins), since the emulator cannot start ARM programs from inside a guest. The tool
# and the plugins are exercised directly below instead. The ten-minute soak (host behaviour,
# run natively by the main suite) takes almost four minutes of one core under emulation. The
# benchmarks are built against an arm64 Google Benchmark, not run (timings under emulation
# mean nothing).
#
# Time: with 8 jobs on a shared 15-core machine about 3.5 minutes (build about 30 s once the
# packages are unpacked, tests 3 minutes). On 2 cores, estimated 15 minutes: the emulated tests
# add up to about 23 minutes of one core (main's tests of the tracked mode and the threaded
# transforms are the longest, over a minute each), plus about 4 minutes of building. Before
# those tests joined, the whole stage took 3:48 and 6:39 pinned to two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh ci-arm64

jobs="${PELVAR_JOBS:-$(nproc)}"
build="build-arm64"  # the preset's folder
triple=aarch64-linux-gnu

# The arm64 packages the tool, the plugins, the tests and the benchmarks link to, unpacked
# into a folder of the build tree rather than installed (an install next to the amd64 ones
# would pull those to the archive's newest versions). The C library and the compiler's
# runtime come with the cross compiler.
libs="$PWD/$build/arm64-libs"
packages=(
    libsndfile1 libsndfile1-dev libflac12 libflac-dev libogg0 libogg-dev libvorbis0a
    libvorbisenc2 libvorbisfile3 libvorbis-dev libopus0 libopus-dev libmpg123-0 libmpg123-dev
    libout123-0 libsyn123-0 libmp3lame0
    libsoxr0 libsoxr-lsr0 libsoxr-dev
    libpng16-16 libpng-dev zlib1g zlib1g-dev
    ladspa-sdk lv2-dev
    libgtest-dev libbenchmark1debian libbenchmark-dev
)
if [ ! -f "$libs/.complete" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "50-arm64: needs root to add the arm64 package lists" >&2
            exit 1
        fi
        dpkg --add-architecture arm64
        apt-get update -qq
    fi
    debs="$(mktemp -d)"
    trap 'rm -rf "$debs"' EXIT
    (cd "$debs" && apt-get download -qq "${packages[@]/%/:arm64}")
    rm -rf "$libs"
    mkdir -p "$libs"
    for deb in "$debs"/*.deb; do dpkg -x "$deb" "$libs"; done
    # Absolute links of the -dev packages (libpng's, zlib's) point into /usr; root them here.
    find "$libs" -type l -lname '/*' | while read -r link; do
        ln -sfn "$libs$(readlink "$link")" "$link"
    done
    touch "$libs/.complete"
fi

# The preset (CMakePresets.json) holds the configuration and the tests left out.
cmake --preset arm64 >/dev/null
cmake --build --preset arm64 -j "$jobs"
ctest --preset arm64 -j "$jobs"

# The tool and both plugin kinds, run once each under the emulator.
qemu=(qemu-aarch64 -L "/usr/$triple" -E "LD_LIBRARY_PATH=$libs/usr/lib/$triple:$libs/lib/$triple")
out="$(mktemp -d)"
trap 'rm -rf "$out" "${debs:-}"' EXIT
"${qemu[@]}" "$build/bin/pelvar" denoise examples/noisy-speech.flac "$out/denoised.wav" --quiet
test -s "$out/denoised.wav"
"${qemu[@]}" "$build/bin/pelvar" --version
file "$build/bin/pelvar" "$build/plugins/ladspa-plugins/pelvar.so" \
    "$build/plugins/lv2-bundles/pelvar.lv2/pelvar_lv2.so" | grep -c 'ARM aarch64' | grep -qx 3
echo "50-arm64: tool and plugins built for arm64, tests passed under qemu"
