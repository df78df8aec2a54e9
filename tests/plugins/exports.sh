#!/usr/bin/env bash
# The entry points each built VST3, CLAP and VST2 binary exports, and what it needs from the
# system: exactly the format's entry points (plus, on Windows, the DllMain DPF exports), the
# engine inside (no Pelvar library beside it), and on Windows no DLL but the system's.
# Usage: exports.sh BUILT_DPF_FOLDER [OBJDUMP], OBJDUMP given for Windows binaries.
set -euo pipefail
dir="${1:?folder of the built DPF plugins}"
objdump="${2:-}"

fail() { echo "FAIL: $*" >&2; exit 1; }

exports_of() {
    if [ -n "$objdump" ]; then
        # The export table's names; i686 decorates stdcall names with @N.
        "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            awk '/^[ \t]*\[ *[0-9]+\]/{print $NF}' | sed 's/@[0-9]*$//' | sort | tr '\n' ' '
    else
        nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' '
    fi
}

imports_of() {
    if [ -n "$objdump" ]; then
        "$objdump" -p "$1" | awk '/DLL Name/{print $3}' | sort | tr '\n' ' '
    else
        ldd "$1" | awk '{print $1}' | grep -v -e linux-vdso -e ld-linux | sort | tr '\n' ' '
    fi
}

checked=0
while read -r pattern linux_exports windows_exports; do
    for file in $dir/$pattern; do
        [ -f "$file" ] || fail "not built: $file"
        if [ -n "$objdump" ]; then expected="$windows_exports"; else expected="$linux_exports"; fi
        expected="$(tr ',' '\n' <<<"$expected" | sort | tr '\n' ' ')"
        got="$(exports_of "$file")"
        imports="$(imports_of "$file")"
        echo "${file#"$dir"/}: exports $got; needs $imports"
        [ "$got" = "$expected" ] || fail "${file#"$dir"/} exports '$got', expected '$expected'"
        if [ -n "$objdump" ]; then
            [ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "${file#"$dir"/} imports $imports"
        else
            ! grep -q pelvar <<<"$imports" || fail "${file#"$dir"/} needs a Pelvar library"
        fi
        checked=$((checked + 1))
    done
done <<'TABLE'
vst3/*.vst3/Contents/*/*  GetPluginFactory,ModuleEntry,ModuleExit  DllMain,ExitDll,GetPluginFactory,InitDll
clap/*.clap               clap_entry                               DllMain,clap_entry
vst2/*                    main                                     DllMain,VSTPluginMain,main
TABLE
[ "$checked" -eq 6 ] || fail "checked $checked binaries, expected 6"
echo "exports: ok"
