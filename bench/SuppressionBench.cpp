// The per-hop gain rule of one channel on its own: SuppressBlock, which gathers the 32
// subbands, computes their powers, the spreading, the block threshold (with its three
// medians) and the gains, and scatters the scaled samples. The tree is first run for 64 hops
// of noise with a tone, so every leaf ring holds real subband samples; the timed calls then
// cycle through those rings without the tree (the analysis rings are read round and round,
// the synthesis rings written round and round, which is harmless here). The argument is the
// kernel form (KernelForms.h); the median has an AVX2 form and a scalar one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/KernelForms.h"
#include "denoiser/SubbandDenoiser.h"

namespace {

constexpr int32_t kHop = 512;
constexpr int32_t kWarmupHops = 64;
constexpr int32_t kBins = 512;

void BM_SuppressBlock(benchmark::State& state) {
    const pelvar::KernelTable* kernels = pelvar_bench::FormTable(state, state.range(0));
    if (kernels == nullptr) return;
    auto denoiser = std::make_unique<pelvar::SubbandDenoiser>(*kernels);
    denoiser->SetModeFlags(static_cast<int32_t>(state.range(1)));
    std::vector<float> noiseSpectrum(kBins, 300.0f);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<float> input(kHop);
    std::vector<float> output(kHop);
    for (int32_t hop = 0; hop < kWarmupHops; ++hop) {
        for (int32_t i = 0; i < kHop; ++i) {
            const float t = static_cast<float>(hop * kHop + i) / 48000.0f;
            input[i] = noise(random) + 3000.0f * std::sin(6.2831853f * 440.0f * t);
        }
        denoiser->SetStrength(0.5f);
        denoiser->TakeNoiseSpectrum(noiseSpectrum.data());
        denoiser->FeedInput(input.data(), kHop, 0, kHop);
        denoiser->SuppressBlock();
        denoiser->ProduceOutput(output.data());
    }
    for (auto _ : state) {
        denoiser->SuppressBlock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHop);
}

// Mode flags 0 and the smoothing flag (the default), whose extra median runs over the
// threshold history.
BENCHMARK(BM_SuppressBlock)
    ->ArgNames({"form", "flags"})
    ->ArgsProduct({{0, 1, 2}, {0, pelvar::MODE_SMOOTH}});

}  // namespace

BENCHMARK_MAIN();
