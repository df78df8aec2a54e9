#!/usr/bin/env bash
# Executed ARM instructions per stereo pair in Process, scalar and NEON forms, counted by the
# emulator: with one instruction per translation block and no chaining, qemu's execution log
# has one line per executed instruction. Each form runs profile_stream with and without the
# Process calls (the difference is Process alone), for a warm-up stream and for the same stream
# `blocks` longer; the difference of those over the added pairs is the steady figure, without
# what the first calls do once (the transforms' tables are built on first use). Slow (every
# instruction is a line through a pipe): a second of audio takes minutes per form.
# Usage: bench/arm64-instruction-counts.sh BUILD_DIR [blocks] [mode]
#   BUILD_DIR: an arm64 build (scripts/ci/50-arm64.sh makes build-arm64); blocks of 512 pairs
#   at 48 kHz, default 94 (about one second); mode default 0.
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR [blocks] [mode]}"
blocks="${2:-94}"
mode="${3:-0}"
program="$build/bench/profile_stream"
[ -x "$program" ] || { echo "no $program: build the arm64 tree first" >&2; exit 1; }
pairs=$((blocks * 512))
warmup=16

# Debian 12's qemu calls the switch -singlestep; later releases -one-insn-per-tb.
if qemu-aarch64 -h | grep -q -- '-one-insn-per-tb'; then
    single=-one-insn-per-tb
else
    single=-singlestep
fi

# Instructions executed by one run of profile_stream with the given arguments: the log goes
# to the pipe (as standard error), the program's own output nowhere.
count() {
    qemu-aarch64 -L /usr/aarch64-linux-gnu "$single" -d exec,nochain -D /dev/stderr \
        "$program" "$@" 2>&1 >/dev/null | grep -c '^Trace'
}

# Instructions of the Process calls over the first $1 blocks.
process() {
    echo $(($(count "$1" "$mode" "$2") - $(count "$1" "$mode" "$2" idle)))
}

echo "instructions per stereo pair in Process, $blocks blocks of 512 pairs after $warmup, mode $mode"
for form in scalar vector; do
    first="$(process "$warmup" "$form")"
    total="$(process $((warmup + blocks)) "$form")"
    awk -v f="$form" -v a="$total" -v b="$first" -v p="$pairs" -v w="$((warmup * 512))" \
        'BEGIN { printf "%-7s %8.1f  (first %d pairs: %.1f)\n", (f == "vector" ? "NEON" : f),
                 (a - b) / p, w, b / w }'
done
