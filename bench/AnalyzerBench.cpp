// The analyzer's per-hop call on the audio path (two per hop, one per channel), on white noise
// with speech-like loud stretches so that the full phase, its census and acceptances all run.
// The argument is the kernel form of its passes and its backward transform (KernelForms.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analyzer/SpectrumAnalyzer.h"
#include "bench/KernelForms.h"
#include "fft/Fft.h"

namespace {

constexpr int32_t kFrame = 1024;
constexpr int32_t kHop = kFrame / 2;
constexpr int32_t kFrames = 512;  // prepared frames, cycled

void BM_AnalyzeFrame(benchmark::State& state) {
    const pelvar::KernelTable* kernels = pelvar_bench::FormTable(state, state.range(0));
    if (kernels == nullptr) return;
    std::mt19937 generator(3);
    std::normal_distribution<float> gaussian(0.0f, 300.0f);
    std::vector<float> signal(static_cast<size_t>(kHop) * (kFrames + 1));
    for (size_t i = 0; i < signal.size(); ++i) {
        const bool loud = (i / 12000) % 2 == 1;  // a quarter second on, a quarter off
        signal[i] = gaussian(generator) * (loud ? 20.0f : 1.0f);
    }
    std::vector<float> table(kFrame, 0.0f);
    std::vector<int32_t> work(kFrame, 0);
    std::vector<float> frames(static_cast<size_t>(kFrame) * kFrames);
    std::vector<float> spectra(frames.size());
    for (int32_t f = 0; f < kFrames; ++f) {
        float* frame = &frames[static_cast<size_t>(f) * kFrame];
        float* spectrum = &spectra[static_cast<size_t>(f) * kFrame];
        for (int32_t i = 0; i < kFrame; ++i) {
            const double w = 0.54 - 0.46 * std::cos(2.0 * M_PI * i / kFrame);
            frame[i] = signal[static_cast<size_t>(f) * kHop + i] * static_cast<float>(w);
            spectrum[i] = frame[i];
        }
        pelvar::rdft(kFrame, 1, spectrum, work.data(), table.data(), *kernels);
    }

    pelvar::SpectrumAnalyzer analyzer;
    analyzer.SetKernels(*kernels);
    analyzer.Setup(48000, 1024.0f / 48000.0f);
    analyzer.SetMode(1);
    analyzer.ResetCapture();
    std::vector<float> noise(pelvar::kSpectrumBins);
    int32_t f = 0;
    for (auto _ : state) {
        analyzer.AnalyzeFrame(&frames[static_cast<size_t>(f) * kFrame],
                              &spectra[static_cast<size_t>(f) * kFrame], noise.data());
        benchmark::DoNotOptimize(noise.data());
        if (++f == kFrames) f = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyzeFrame)->ArgName("form")->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
