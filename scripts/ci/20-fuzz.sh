#!/usr/bin/env bash
# CI stage: builds the fuzz target of the public interface with clang's libFuzzer, address and
# undefined-behaviour sanitizers, and fuzzes for a bounded time from the committed seed corpus.
# Any finding (crash, failed check, sanitizer report, leak, timeout, memory blow-up) fails the
# stage; the input that caused it is kept in the build folder's fuzz-artifacts/.
# PELVAR_FUZZ_SECONDS overrides the fuzzing time (default 120).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh base ci-fuzz
build="${PELVAR_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${PELVAR_FUZZ_SECONDS:-120}"
# The library gets libFuzzer's edge counters but not its comparison tracing, and no
# pointer-overflow checks (the sanitizer stage's test suite has those): in the signal loops
# either one makes every sample several times slower and costs the fuzzer most of its
# executions. The fuzz target itself, which decodes the input, is fully instrumented.
flags="-fsanitize=address,undefined -fno-sanitize=pointer-overflow"
flags+=" -fsanitize-coverage=inline-8bit-counters,indirect-calls,pc-table"
flags+=" -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
link="-fsanitize=address,undefined"

cmake --preset fuzz -B "$build" "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$link" "-DCMAKE_SHARED_LINKER_FLAGS=$link" >/dev/null
cmake --build "$build" -j "$(nproc)" --target pelvar_fuzzer

# Work on a copy: the committed seeds stay as they are.
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/* "$corpus/"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
log="$build/fuzz.log"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1"
status=0
"$build/tests/fuzz/pelvar_fuzzer" "$corpus" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2560 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+ +(INITED|DONE)|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz: finding (exit $status); inputs in $artifacts" >&2
    exit 1
fi
echo "fuzz: no findings in ${seconds} s"
