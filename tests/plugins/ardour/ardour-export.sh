#!/usr/bin/env bash
# One plugin in Ardour, headless: ardour7-lua on the dummy backend makes a session with a
# stereo track, the noisy test file on it and the plugin inserted, and exports the master bus.
# Ardour compensates the latency the plugin reports, so the export must line up with the input
# to the sample and equal the command-line tool's output on the same file; it must also have a
# better signal-to-noise ratio than the input.
#
# Usage: ardour-export.sh FORMAT RATE STRENGTH MODE [MIN_SNR_DB], FORMAT one of VST3 LV2 LADSPA.
# At 44100 and 48000 Hz the export must equal the tool's output exactly; at other rates the
# plugin and the tool resample with different converters, and MIN_SNR_DB bounds how far apart
# they may be (the tool's output over the difference). With the environment ctest sets:
#   PELVAR_CHECK         the plugin_host_check helper (test files, comparisons)
#   PELVAR_TOOL          the pelvar command-line tool
#   PELVAR_VST3_BUNDLE   the built stereo VST3 bundle
#   PELVAR_LV2_BUNDLES   the folder holding the built LV2 bundle
#   PELVAR_LADSPA_DIR    the folder holding the built LADSPA library
# Exit 77 (skipped) when Ardour's Lua session tool is not installed.
set -euo pipefail

format="${1:?format}" rate="${2:?rate}" strength="${3:?strength}" mode="${4:?mode}"
min_snr="${5:-}"
here="$(cd "$(dirname "$0")" && pwd)"
readonly seconds=4
# The export preset below, and the 32-bit float format Ardour ships that it names.
readonly preset_id=5e1f2b47-7f0e-4c38-9d1a-3b6c2f1e0a18
readonly float_format_id=20b4ab09-6452-4cb3-bd66-b921cdbd2942
readonly ardour_lib=/usr/lib/ardour7

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in ardour7-lua sox python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
if ldd "$PELVAR_CHECK" | grep -E 'lib(asan|tsan)' >/dev/null; then
    echo "skipped: sanitizer build, Ardour cannot load the instrumented plugins"
    exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Ardour keeps its configuration, plugin cache and export presets under these: a private set
# per run, so nothing of the user's (or another run's) takes part.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CACHE_HOME"
unset LADSPA_PATH LV2_PATH VST3_PATH

case "$format" in
VST3)
    # Ardour's Lua tool loads VST3 plugins from its scan cache only; its scanner writes it,
    # as the GUI does when it finds a new bundle in ~/.vst3. A cache entry counts only when it
    # is newer than the plugin: the copy is dated back so that the scan made now is.
    mkdir -p "$HOME/.vst3"
    cp -r "$PELVAR_VST3_BUNDLE" "$HOME/.vst3/"
    bundle="$HOME/.vst3/$(basename "$PELVAR_VST3_BUNDLE")"
    find "$bundle" -exec touch -d '1 hour ago' {} +
    LD_LIBRARY_PATH="$ardour_lib" "$ardour_lib/ardour-vst3-scanner" -q -f "$bundle" \
        >"$work/scan.log" 2>&1 || { cat "$work/scan.log"; fail "the VST3 scanner failed"; }
    id="$(grep -o 'uid="[0-9A-F]*"' -r "$XDG_CACHE_HOME" | head -1 | sed 's/.*uid="\(.*\)"/\1/')"
    [ -n "$id" ] || fail "the VST3 scanner cached no plugin"
    ;;
LV2)
    export LV2_PATH="$PELVAR_LV2_BUNDLES"
    id=urn:pelvar:lv2:stereo
    ;;
LADSPA)
    export LADSPA_PATH="$PELVAR_LADSPA_DIR"
    id=4925
    ;;
*)
    fail "unknown format $format"
    ;;
esac

cat >"$XDG_CONFIG_HOME/ardour7/export/pelvar-test.preset" <<PRESET
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset_id" name="Pelvar test: WAV 32-bit float">
  <ExportFormat id="$float_format_id"/>
  <ExportFilename>
    <Folder relative="0" path=""/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
PRESET

"$PELVAR_CHECK" pair "$work/clean.wav" "$work/noisy.wav" "$rate" 2 "$seconds"
frames=$((seconds * rate))
for channel in 1 2; do
    sox "$work/noisy.wav" -e floating-point -b 32 "$work/noisy-$channel.wav" remix "$channel"
done

export PELVAR_SESSION_DIR="$work/session" PELVAR_EXPORT_DIR="$work/export"
export PELVAR_RATE="$rate" PELVAR_PLUGIN_TYPE="$format" PELVAR_PLUGIN_ID="$id"
export PELVAR_STRENGTH="$strength" PELVAR_MODE="$mode" PELVAR_FRAMES="$frames"
export PELVAR_PRESET_ID="$preset_id"
run_lua() {
    # Ardour prints its own warnings; show them only when the step fails.
    timeout 300 ardour7-lua "$here/$1" >"$work/$1.log" 2>&1 || true
    grep -q "^Error" "$work/$1.log" && { cat "$work/$1.log"; fail "$1"; }
    grep "^pelvar:" "$work/$1.log" || true
}
run_lua make-session.lua
[ -f "$work/session/pelvar.ardour" ] || { cat "$work/make-session.lua.log"; fail "no session"; }
python3 "$here/place-region.py" "$work/session" "$work/noisy-1.wav" "$work/noisy-2.wav" "$frames"
run_lua export-session.lua
exported=("$work"/export/*.wav)
[ -f "${exported[0]}" ] || { cat "$work/export-session.lua.log"; fail "Ardour exported nothing"; }

"$PELVAR_TOOL" denoise "$work/noisy.wav" "$work/tool.wav" --strength "$strength" --mode "$mode" \
    --quiet
# Ardour's float export against the tool's 16-bit output, frame for frame, same length: the
# same numbers exactly, or close at the resampled rates.
echo -n "Ardour $format export against the tool: "
if [ -z "$min_snr" ]; then
    "$PELVAR_CHECK" same "$work/tool.wav" "${exported[0]}" 0 || fail "export differs from the tool"
else
    "$PELVAR_CHECK" close "$work/tool.wav" "${exported[0]}" "$min_snr" ||
        fail "export further from the tool than $min_snr dB"
fi
"$PELVAR_CHECK" snr "$work/clean.wav" "$work/noisy.wav" "${exported[0]}" ||
    fail "the export is no cleaner than the input"
echo "ardour $format $rate Hz: ok"
