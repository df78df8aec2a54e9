// One hop of a channel's filter bank: 512 samples into the analysis tree (FeedInput) and 512
// out of the synthesis tree (ProduceOutput), in each kernel form (KernelForms.h). The engine
// runs this twice per hop (two channels). Also reports the heap one denoiser holds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/KernelForms.h"
#include "denoiser/SubbandDenoiser.h"

namespace {

constexpr int32_t kHop = 512;
constexpr int32_t kInputRing = 8 * kHop + 100;  // an odd size, so some hops wrap

void BM_FilterBankHop(benchmark::State& state) {
    const pelvar::KernelTable* kernels = pelvar_bench::FormTable(state, state.range(0));
    if (kernels == nullptr) return;
    auto denoiser = std::make_unique<pelvar::SubbandDenoiser>(*kernels);
    std::vector<float> ring(kInputRing);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-8000.0f, 8000.0f);
    for (float& sample : ring) sample = uniform(generator);
    std::vector<float> output(kHop);
    int32_t readPos = 0;
    for (auto _ : state) {
        denoiser->FeedInput(ring.data(), kHop, readPos, kInputRing);
        denoiser->ProduceOutput(output.data());
        benchmark::DoNotOptimize(output.data());
        readPos = (readPos + kHop) % kInputRing;
    }
    state.SetItemsProcessed(state.iterations() * kHop);
#if defined(__GLIBC__)
    const size_t before = mallinfo2().uordblks;
    auto another = std::make_unique<pelvar::SubbandDenoiser>();
    state.counters["denoiser_bytes"] = static_cast<double>(mallinfo2().uordblks - before);
#endif
}

BENCHMARK(BM_FilterBankHop)->ArgName("form")->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
