// Cost of the plugins' rate converter (resample/PolyphaseResampler.h), stereo, on noise.
//
// BM_Convert: one converter, input in blocks of 512 frames; x_realtime is seconds of input
// audio per second of wall time, ns_per_frame the time per input frame. BM_RoundTrip: what a
// plugin at a converted host rate adds to the engine's own cost: the host rate down to
// 48000 Hz and back, per block of 512 host frames; ns_per_frame is per host frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "resample/PolyphaseResampler.h"

namespace {

using pelvar_resample::PolyphaseResampler;

constexpr int32_t kBlockFrames = 512;
constexpr int32_t kEngineRateHz = 48000;

std::vector<float> Noise(int32_t frames) {
    std::mt19937 random(5);
    std::vector<float> samples(2 * static_cast<size_t>(frames));
    for (float& s : samples) s = static_cast<float>(random()) / 4294967296.0f - 0.5f;
    return samples;
}

void Report(benchmark::State& state, int32_t rateHz) {
    const double frames = static_cast<double>(state.iterations()) * kBlockFrames;
    state.counters["x_realtime"] = benchmark::Counter(frames / rateHz, benchmark::Counter::kIsRate);
    state.counters["ns_per_frame"] = benchmark::Counter(
        frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Convert(benchmark::State& state) {
    const int32_t inRate = static_cast<int32_t>(state.range(0));
    const int32_t outRate = static_cast<int32_t>(state.range(1));
    PolyphaseResampler resampler;
    if (!resampler.Init(inRate, outRate, 2)) {
        state.SkipWithError("Init failed");
        return;
    }
    const std::vector<float> in = Noise(kBlockFrames);
    std::vector<float> out(2 * static_cast<size_t>(resampler.MaxOutputFrames(kBlockFrames) + 8));
    for (auto _ : state) {
        int32_t used = 0;
        resampler.Process(in.data(), kBlockFrames, out.data(), static_cast<int32_t>(out.size() / 2),
                          &used);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(resampler.IsInterpolating() ? "interpolated" : "exact");
    Report(state, inRate);
}

void BM_RoundTrip(benchmark::State& state) {
    const int32_t rate = static_cast<int32_t>(state.range(0));
    PolyphaseResampler down, up;
    if (!down.Init(rate, kEngineRateHz, 2) || !up.Init(kEngineRateHz, rate, 2)) {
        state.SkipWithError("Init failed");
        return;
    }
    const std::vector<float> in = Noise(kBlockFrames);
    std::vector<float> engine(2 * static_cast<size_t>(down.MaxOutputFrames(kBlockFrames) + 8));
    std::vector<float> out(2 * static_cast<size_t>(kBlockFrames));
    for (auto _ : state) {
        int32_t used = 0;
        const int32_t engineFrames = down.Process(in.data(), kBlockFrames, engine.data(),
                                                  static_cast<int32_t>(engine.size() / 2), &used);
        up.Process(engine.data(), engineFrames, out.data(), kBlockFrames, &used);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, rate);
}

BENCHMARK(BM_Convert)
    ->ArgNames({"in", "out"})
    ->Args({96000, 48000})
    ->Args({48000, 96000})
    ->Args({88200, 48000})
    ->Args({48000, 88200})
    ->Args({32000, 48000})
    ->Args({48000, 32000})
    ->Args({192000, 48000})
    ->Args({48000, 192000})
    ->Args({8000, 48000})
    ->Args({48000, 8000})
    ->Args({8001, 48000})
    ->Args({48000, 8001});
BENCHMARK(BM_RoundTrip)
    ->ArgName("rate")
    ->Arg(8000)
    ->Arg(32000)
    ->Arg(88200)
    ->Arg(96000)
    ->Arg(192000);

}  // namespace

BENCHMARK_MAIN();
