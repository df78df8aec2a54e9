#!/usr/bin/env bash
# CI stage: builds the fuzz targets with clang's libFuzzer, address and undefined-behaviour
# sanitizers, and fuzzes each for a bounded time from its committed seed corpus, both at once
# (one per core): the engine's public interface (pelvar_engine_fuzzer, corpus/engine) and the
# tool's file path (pelvar_audio_file_fuzzer, corpus/audio-file). Any finding (crash, failed
# check, sanitizer report, leak, timeout, memory blow-up) fails the stage; the input that caused
# it is kept in the build folder's fuzz-artifacts/.
# PELVAR_FUZZ_SECONDS overrides the fuzzing time per target (default 90). On 2 cores the stage
# takes about 2 minutes: measured 76 s with 60 s of fuzzing (a quarter minute to build), then
# both targets side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh base ci-fuzz
build="${PELVAR_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${PELVAR_FUZZ_SECONDS:-90}"
# The library gets libFuzzer's edge counters but not its comparison tracing, and no
# pointer-overflow checks (the sanitizer stage's test suite has those): in the signal loops
# either one makes every sample several times slower and costs the fuzzer most of its
# executions. The fuzz targets themselves, which decode the input, are fully instrumented.
flags="-fsanitize=address,undefined -fno-sanitize=pointer-overflow"
flags+=" -fsanitize-coverage=inline-8bit-counters,indirect-calls,pc-table"
flags+=" -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
link="-fsanitize=address,undefined"

cmake --preset fuzz -B "$build" "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$link" "-DCMAKE_SHARED_LINKER_FLAGS=$link" >/dev/null
cmake --build "$build" -j "$(nproc)" --target pelvar_engine_fuzzer pelvar_audio_file_fuzzer

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp"

# Fuzzes one target on a copy of its corpus (the committed seeds stay as they are); the log
# goes to the build folder, the exit status to a file beside it.
fuzz() {
    local target="$1" corpus="$2"
    mkdir -p "$work/$corpus"
    cp "tests/fuzz/corpus/$corpus"/* "$work/$corpus/"
    local status=0
    "$build/tests/fuzz/$target" "$work/$corpus" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=2560 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" >"$build/$target.log" 2>&1 || status=$?
    echo "$status" >"$build/$target.status"
}
fuzz pelvar_engine_fuzzer engine &
fuzz pelvar_audio_file_fuzzer audio-file &
wait

failed=0
for target in pelvar_engine_fuzzer pelvar_audio_file_fuzzer; do
    log="$build/$target.log"
    status="$(cat "$build/$target.status")"
    echo "== $target"
    grep -E '^#[0-9]+ +(INITED|DONE)|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "fuzz: $target: finding (exit $status); inputs in $artifacts" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: no findings in ${seconds} s per target"
