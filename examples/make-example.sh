#!/usr/bin/env bash
# Makes the bundled example, noisy-speech.flac: synthetic speech (espeak-ng) in stereo, as if
# picked up by two microphones, after a noise-only lead-in, with pink noise at about 5 dB SNR.
# 8 s, 44100 Hz, 16-bit FLAC. The noise is seeded (sox -R), so a rerun with the same tools gives
# the same file.
# Usage: examples/make-example.sh [OUTPUT]   (default: examples/noisy-speech.flac)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
output="${1:-$here/noisy-speech.flac}"
for tool in espeak-ng sox; do
    command -v "$tool" >/dev/null || { echo "make-example: needs $tool (scripts/install-deps.sh tool)" >&2; exit 1; }
done

readonly rate=44100
readonly lead_in=2     # seconds of noise before the speech starts
readonly length=8      # seconds in all
readonly snr_db=5      # speech power over noise power, while the speech lasts

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rms_db() {  # overall RMS level of a file in dB full scale
    sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}

espeak-ng -v en-us -s 150 -w "$work/voice.wav" \
    "Noise reduction should leave the voice alone, while the steady hiss behind it fades away."
# Mono voice to stereo: the second microphone a little farther away (0.4 ms later, 2 dB lower).
sox "$work/voice.wav" -r "$rate" -b 32 -e float "$work/left.wav" rate -v "$rate" norm -4
sox "$work/left.wav" "$work/right.wav" delay 0.0004 vol -2 dB
sox -M "$work/left.wav" "$work/right.wav" "$work/pair.wav"
sox "$work/pair.wav" "$work/speech.wav" pad "$lead_in" trim 0 "$length"
speech_db="$(rms_db "$work/pair.wav")"

# Independent pink noise in each channel, scaled for the SNR the speech has while it lasts.
sox -R -n -r "$rate" -c 2 -b 32 -e float "$work/noise.wav" synth "$length" pinknoise
noise_db="$(rms_db "$work/noise.wav")"
gain_db="$(awk -v s="$speech_db" -v n="$noise_db" -v snr="$snr_db" 'BEGIN { printf "%.2f", s - snr - n }')"

sox "$work/noise.wav" "$work/noise-scaled.wav" vol "$gain_db" dB
# No dither: the noise is far above the 16-bit step, and the file stays reproducible.
sox -D -m -v 1 "$work/speech.wav" -v 1 "$work/noise-scaled.wav" -b 16 -r "$rate" "$output"
echo "make-example: wrote $output (speech $speech_db dB, noise $(rms_db "$work/noise-scaled.wav") dB RMS)"
