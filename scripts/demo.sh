#!/usr/bin/env bash
# The README's first command: installs what is missing (as root), builds the pelvar tool,
# denoises the bundled example, writes its spectrogram picture and prints how much the noise
# went down in the example's noise-only lead-in.
# Usage: scripts/demo.sh [pelvar denoise options...]   e.g. scripts/demo.sh --strength 0.8
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${PELVAR_BUILD_DIR:-build}"
# The same configuration as scripts/test.sh, so that both share one build folder.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELVAR_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target pelvar_tool >/dev/null

input=examples/noisy-speech.flac
output=out/example-denoised.flac
picture=out/example-spectrogram.png
mkdir -p out
"$build/bin/pelvar" denoise "$input" "$output" --spectrogram "$picture" "$@"
echo "denoised $input into $output"
echo "spectrogram (input above, output below): $picture"

# The example's speech starts at 2 s; the engine settles on the noise within its first half
# second, so the noise is measured from 0.5 to 1.9 s, over the whole band and in three bands.
if ! command -v sox >/dev/null; then
    echo "(install sox to see the measured noise reduction)"
    exit 0
fi
level() {  # RMS level in dB full scale of the lead-in of $1, after the sox effect $2
    # shellcheck disable=SC2086
    sox "$1" -n trim 0.5 1.4 $2 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}
echo "noise in the noise-only lead-in (0.5 to 1.9 s), RMS in dB full scale:"
printf '  %-16s %8s %8s %10s\n' band before after reduction
for band in "all:" "below 500 Hz:sinc -500" "500 Hz to 2 kHz:sinc 500-2000" "above 2 kHz:sinc 2000"; do
    name="${band%%:*}" effect="${band#*:}"
    before="$(level "$input" "$effect")"
    after="$(level "$output" "$effect")"
    printf '  %-16s %8.1f %8.1f %7.1f dB\n' "$name" "$before" "$after" \
        "$(awk -v b="$before" -v a="$after" 'BEGIN { print b - a }')"
done
