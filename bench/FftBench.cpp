// The transforms on the audio path: every hop runs a forward 1024-point rdft per channel in the
// engine and a backward one per channel in the analyzers. The argument is the kernel form
// (KernelForms.h): 0 the portable transform, 1 the SSE one, 2 the library's choice (AVX2+FMA
// where available); at this length the SSE and AVX2+FMA forms run their own frame steps. The
// second argument places the data that many floats past a cache line: 0 as the engine's frame
// buffers, 4 as a plain 16-byte-aligned array may lie (half of its 256-bit loads and stores then
// straddle two lines).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/KernelForms.h"
#include "fft/Fft.h"

namespace {

constexpr int32_t kFrame = 1024;
constexpr int32_t kFloatsPerLine = 16;

void FrameTransform(benchmark::State& state, int32_t direction) {
    const pelvar::KernelTable* kernels = pelvar_bench::FormTable(state, state.range(0));
    if (kernels == nullptr) return;
    std::vector<float> table(kFrame, 0.0f);
    std::vector<int32_t> work(kFrame, 0);
    std::vector<float> input(kFrame);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& sample : input) sample = uniform(generator);
    // Room for the data at any offset from the first cache line of the storage.
    std::vector<float> storage(kFrame + 2 * kFloatsPerLine);
    const auto address = reinterpret_cast<uintptr_t>(storage.data());
    const auto lineBytes = sizeof(float) * kFloatsPerLine;
    float* const data = storage.data() +
                        (lineBytes - address % lineBytes) % lineBytes / sizeof(float) +
                        state.range(1);
    std::copy(input.begin(), input.end(), data);
    pelvar::rdft(kFrame, direction, data, work.data(), table.data(), *kernels);  // builds tables

    // Every few transforms the data is restored, so repeated unscaled transforms never drift
    // towards overflow; the copy is a small fraction of the timed work.
    int32_t sinceRestore = 0;
    for (auto _ : state) {
        if (++sinceRestore == 8) {
            std::copy(input.begin(), input.end(), data);
            sinceRestore = 0;
        }
        pelvar::rdft(kFrame, direction, data, work.data(), table.data(), *kernels);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RdftForward1024(benchmark::State& state) {
    FrameTransform(state, 1);
}
void BM_RdftBackward1024(benchmark::State& state) {
    FrameTransform(state, -1);
}

BENCHMARK(BM_RdftForward1024)->ArgNames({"form", "offset"})->ArgsProduct({{0, 1, 2}, {0, 4}});
BENCHMARK(BM_RdftBackward1024)->ArgNames({"form", "offset"})->ArgsProduct({{0, 1, 2}, {0, 4}});

}  // namespace

BENCHMARK_MAIN();
