// The transforms on the audio path: every hop runs a forward 1024-point rdft per channel in the
// engine and a backward one per channel in the analyzers. The argument is the kernel form
// (KernelForms.h): 0 the portable transform, 1 the SSE one, 2 the library's choice (AVX2+FMA
// where available); at this length the SSE and AVX2+FMA forms run their own frame steps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/KernelForms.h"
#include "fft/Fft.h"

namespace {

constexpr int32_t kFrame = 1024;

void FrameTransform(benchmark::State& state, int32_t direction) {
    const pelvar::KernelTable* kernels = pelvar_bench::FormTable(state, state.range(0));
    if (kernels == nullptr) return;
    std::vector<float> table(kFrame, 0.0f);
    std::vector<int32_t> work(kFrame, 0);
    std::vector<float> input(kFrame);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& sample : input) sample = uniform(generator);
    std::vector<float> data = input;
    pelvar::rdft(kFrame, direction, data.data(), work.data(), table.data(),
                 *kernels);  // builds tables

    // Every few transforms the data is restored, so repeated unscaled transforms never drift
    // towards overflow; the copy is a small fraction of the timed work.
    int32_t sinceRestore = 0;
    for (auto _ : state) {
        if (++sinceRestore == 8) {
            data = input;
            sinceRestore = 0;
        }
        pelvar::rdft(kFrame, direction, data.data(), work.data(), table.data(), *kernels);
        benchmark::DoNotOptimize(data.data());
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

BENCHMARK(BM_RdftForward1024)->ArgName("form")->DenseRange(0, 2);
BENCHMARK(BM_RdftBackward1024)->ArgName("form")->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
