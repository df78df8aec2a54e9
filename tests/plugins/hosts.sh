#!/usr/bin/env bash
# The plugins in real hosts. Usage: hosts.sh HOST, with the environment ctest sets:
#   PELVAR_CHECK          the plugin_host_check helper (test signals, comparison with the library)
#   PELVAR_LADSPA_PLUGIN  the built LADSPA library
#   PELVAR_LV2_BUNDLES    the folder holding the built LV2 bundle (and nothing else)
#   PELVAR_BUILD_DIR      the build tree, for the install check
# Audio is compared numerically with what the library returns for the same input and settings,
# aligned by the latency the plugins report. Exit 77 (skipped) when the host is not installed.
set -euo pipefail

readonly latency=3233
readonly stereo_uri=urn:pelvar:lv2:stereo
readonly mono_uri=urn:pelvar:lv2:mono
host="${1:?host name}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
}
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_in() {  # expect_in TEXT PATTERN DESCRIPTION
    grep -qF -- "$2" <<<"$1" || fail "$3: no '$2' in: $1"
}
# Host programs cannot load a plugin built with ASan or TSan (their runtime must come first in
# the process); the test host of PluginTest covers such builds.
loads_plugin() {
    # No -q: an early exit of grep would fail the pipeline under pipefail.
    if ldd "$PELVAR_LADSPA_PLUGIN" | grep -E 'lib(asan|tsan)' >/dev/null; then
        echo "skipped: sanitizer build, host programs cannot load the instrumented plugins"
        exit 77
    fi
}
noisy() { "$PELVAR_CHECK" noisy "$work/$1" "$2" "$3" "$4"; }
compare() { "$PELVAR_CHECK" compare "$work/$1" "$work/$2" "$3" "$4" "$5"; }
frames() { soxi -s "$1"; }

case "$host" in
analyseplugin)
    need analyseplugin
    loads_plugin
    out="$(analyseplugin "$PELVAR_LADSPA_PLUGIN")"
    echo "$out"
    expect_in "$out" 'Plugin Label: "pelvar_stereo"' "stereo variant"
    expect_in "$out" 'Plugin Label: "pelvar_mono"' "mono variant"
    [ "$(grep -c 'Plugin Unique ID' <<<"$out")" -eq 2 ] || fail "expected two plugins"
    [ "$(grep 'Plugin Unique ID' <<<"$out" | sort -u | wc -l)" -eq 2 ] || fail "IDs not distinct"
    [ "$(grep -c '"latency" output, control' <<<"$out")" -eq 2 ] || fail "latency ports"
    [ "$(grep -c '"Strength" input, control, 0 to 1, default 0.5' <<<"$out")" -eq 2 ] ||
        fail "strength controls"
    [ "$(grep -c '"Mode" input, control, 0 to 8, default 0, integer' <<<"$out")" -eq 2 ] ||
        fail "mode controls"
    [ "$(grep -c 'Environment: Normal or Hard Real-Time' <<<"$out")" -eq 2 ] ||
        fail "real-time property"
    ;;
applyplugin)
    # applyplugin does not compensate latency: the output runs $latency frames late.
    need applyplugin
    loads_plugin
    noisy in2.wav 48000 2 2.5
    applyplugin "$work/in2.wav" "$work/out2.wav" "$PELVAR_LADSPA_PLUGIN" pelvar_stereo 0.7 1
    [ -s "$work/out2.wav" ] || fail "applyplugin wrote no stereo output"
    compare in2.wav out2.wav 0.7 1 "$latency"
    noisy in1.wav 44100 1 2.5
    applyplugin "$work/in1.wav" "$work/out1.wav" "$PELVAR_LADSPA_PLUGIN" pelvar_mono 0.5 4
    [ -s "$work/out1.wav" ] || fail "applyplugin wrote no mono output"
    compare in1.wav out1.wav 0.5 4 "$latency"
    ;;
sox)
    # With -l sox reads the port named "latency" and removes the delay: aligned output, same
    # length. -D: no dither, so the 16-bit output is the plugin's own.
    need sox soxi
    loads_plugin
    export LADSPA_PATH
    LADSPA_PATH="$(dirname "$PELVAR_LADSPA_PLUGIN")"
    plugin="$(basename "$PELVAR_LADSPA_PLUGIN")"
    noisy in2.wav 44100 2 2.5
    sox -D "$work/in2.wav" "$work/out2.wav" ladspa -l "$plugin" pelvar_stereo 0.3 2
    [ "$(frames "$work/out2.wav")" -eq "$(frames "$work/in2.wav")" ] || fail "stereo length"
    compare in2.wav out2.wav 0.3 2 0
    noisy in1.wav 48000 1 2.5
    sox -D "$work/in1.wav" "$work/out1.wav" ladspa -l "$plugin" pelvar_mono 0.8 0
    [ "$(frames "$work/out1.wav")" -eq "$(frames "$work/in1.wav")" ] || fail "mono length"
    compare in1.wav out1.wav 0.8 0 0
    ;;
sord_validate)
    need sord_validate
    schemas=(/usr/lib/lv2/*/*.ttl)
    [ -e "${schemas[0]}" ] || { echo "skipped: no LV2 schemas under /usr/lib/lv2"; exit 77; }
    sord_validate "${schemas[@]}" "$PELVAR_LV2_BUNDLES"/pelvar.lv2/*.ttl
    ;;
lv2info)
    need lv2ls lv2info
    listed="$(LV2_PATH="$PELVAR_LV2_BUNDLES" lv2ls)"
    [ "$listed" = "$(printf '%s\n%s' "$mono_uri" "$stereo_uri")" ] || fail "lv2ls listed: $listed"
    # The system's bundles as well, so that the plugin class resolves.
    path="$PELVAR_LV2_BUNDLES:/usr/lib/lv2"
    for variant in "$stereo_uri 7" "$mono_uri 5"; do
        set -- $variant
        info="$(LV2_PATH="$path" lv2info "$1")"
        echo "$info"
        expect_in "$info" "Has latency:       yes, reported by port $2" "$1 latency"
        expect_in "$info" "Class:             Spectral Plugin" "$1 class"
        expect_in "$info" "Author:            Pelvar developers" "$1 author"
        expect_in "$info" "Designation: http://lv2plug.in/ns/lv2core#enabled" "$1 bypass"
        expect_in "$info" "Symbol:      latency" "$1 latency symbol"
    done
    ;;
lv2apply)
    # lv2apply does not compensate latency either.
    need lv2apply
    loads_plugin
    export LV2_PATH="$PELVAR_LV2_BUNDLES"
    noisy in2.wav 48000 2 2.5
    lv2apply -i "$work/in2.wav" -o "$work/out2.wav" -c strength 0.7 -c mode 1 "$stereo_uri"
    compare in2.wav out2.wav 0.7 1 "$latency"
    noisy in1.wav 44100 1 2.5
    lv2apply -i "$work/in1.wav" -o "$work/out1.wav" "$mono_uri"
    compare in1.wav out1.wav 0.5 0 "$latency"
    ;;
install)
    # The installed plugins sit where hosts look, carry the engine, and export one symbol
    # (the DPF-built ones' exports are checked by exports.sh).
    need cmake analyseplugin lv2ls
    loads_plugin
    prefix="$work/prefix"
    cmake --install "$PELVAR_BUILD_DIR" --prefix "$prefix" >/dev/null
    ladspa="$prefix/lib/ladspa/pelvar.so"
    bundle="$prefix/lib/lv2/pelvar.lv2"
    for file in "$ladspa" "$bundle/manifest.ttl" "$bundle/pelvar.ttl" "$bundle/pelvar_lv2.so"; do
        [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
    done
    for library in "$ladspa" "$bundle/pelvar_lv2.so"; do
        ! ldd "$library" | grep pelvar >/dev/null || fail "$library needs another Pelvar library"
        exported="$(nm -D --defined-only "$library" | awk '{print $3}')"
        [ "$exported" = ladspa_descriptor ] || [ "$exported" = lv2_descriptor ] ||
            fail "$library exports: $exported"
    done
    # The DPF-built formats, where VST3, CLAP and VST2 hosts look.
    if [ -d "$PELVAR_BUILD_DIR/plugins/dpf" ]; then
        for variant in stereo mono; do
            for file in "lib/vst3/pelvar-$variant.vst3/Contents/$(uname -m)-linux/pelvar-$variant.so" \
                "lib/clap/pelvar-$variant.clap" "lib/vst/pelvar-$variant.so"; do
                [ -f "$prefix/$file" ] || fail "not installed: $file"
            done
        done
    fi
    expect_in "$(analyseplugin "$ladspa")" 'pelvar_stereo' "installed LADSPA plugin"
    [ "$(LV2_PATH="$prefix/lib/lv2" lv2ls | wc -l)" -eq 2 ] || fail "installed LV2 bundle"
    ;;
*)
    fail "unknown host $host"
    ;;
esac
echo "$host: ok"
