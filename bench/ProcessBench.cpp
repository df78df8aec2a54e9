// Streaming speed of the whole engine, as a host drives it: a stereo stream of noise with a
// tone goes through Process in blocks of a fixed size, on one core. Arguments: the rate, the
// host block in sample pairs, the mode, and the kernel form (see KernelForms.h). Counters:
// pairs_per_s (stereo sample pairs per second of wall time, also items_per_second) and
// x_realtime (seconds of audio per second). The whole grid runs with the default kernels; the
// kernel forms side by side at 48000 Hz, 512-pair blocks, mode 0.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/KernelForms.h"
#include "bench/StreamBench.h"

namespace {

constexpr int64_t kRates[] = {44100, 48000};
constexpr int64_t kBlocks[] = {64, 512, 4096};
constexpr int64_t kModes[] = {0, 1, 2, 4, 8};

void BM_Process(benchmark::State& state) {
    const pelvar::KernelTable* kernels = pelvar_bench::FormTable(state, state.range(3));
    if (kernels == nullptr) return;
    pelvar_bench::StreamThroughEngine(state, static_cast<int32_t>(state.range(0)),
                                      static_cast<int32_t>(state.range(1)),
                                      static_cast<int32_t>(state.range(2)), *kernels);
}

void ProcessGrid(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "block", "mode", "form"});
    for (int64_t rate : kRates) {
        for (int64_t block : kBlocks) {
            for (int64_t mode : kModes) b->Args({rate, block, mode, pelvar_bench::kDefaultForm});
        }
    }
    b->Args({48000, 512, 0, pelvar_bench::kAvx512Form});
    b->Args({48000, 512, 0, pelvar_bench::kAvx2FmaForm});
    b->Args({48000, 512, 0, pelvar_bench::kSseForm});
    b->Args({48000, 512, 0, pelvar_bench::kScalarForm});
}

BENCHMARK(BM_Process)->Apply(ProcessGrid)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
