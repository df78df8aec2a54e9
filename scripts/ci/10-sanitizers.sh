#!/usr/bin/env bash
# CI stage: the whole test suite built once with AddressSanitizer and UndefinedBehaviorSanitizer
# (no recovery: the first report ends the test that made it, and the test fails), then the
# threaded tests built with ThreadSanitizer. Each build has its own folder.
# Left out of the address build's run, for reasons of their own:
#   - python.*: the module loads the library into the system's uninstrumented interpreter,
#     which the address sanitizer's runtime refuses to join;
#   - tools_InstallTest: builds hosts against the installed (instrumented) library without
#     the sanitizer runtime; capi.PackageTest likewise, and would build the library a second
#     time below a parent project;
#   - plugins-host: real host programs cannot load the instrumented plugins (they skip
#     themselves; the plugin tests' own test host covers this build).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh
jobs="$(nproc)"
start=$(date +%s)

asan="${PELVAR_ASAN_BUILD_DIR:-build-asan}"
cmake --preset asan-ubsan -B "$asan" >/dev/null
cmake --build "$asan" -j "$jobs"
echo "sanitizers: address build ready after $(( $(date +%s) - start )) s"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 600 \
    -LE 'soak|fuzz|plugins-host' -E '^(python\.|tools_InstallTest$|capi\.PackageTest$)'
echo "sanitizers: address run done after $(( $(date +%s) - start )) s"

# ThreadSanitizer: only the tests that run threads (engines on threads of their own, the FFT's
# workers, the thread layer).
tsan="${PELVAR_TSAN_BUILD_DIR:-build-tsan}"
threaded=(reliability_ThreadedEnginesTest fft_FftThreadedTest platform_ThreadsTest)
cmake --preset tsan -B "$tsan" >/dev/null
cmake --build "$tsan" -j "$jobs" --target "${threaded[@]}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
for t in "${threaded[@]}"; do
    exe="$(find "$tsan/tests" -name "$t" -type f -perm -u+x | head -n 1)"
    [ -n "$exe" ] || { echo "sanitizers: $t was not built" >&2; exit 1; }
    echo "sanitizers: $t under ThreadSanitizer"
    "$exe" --gtest_brief=1
done
echo "sanitizers: thread run done after $(( $(date +%s) - start )) s"
