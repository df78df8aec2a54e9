// Streaming speed of the whole engine: stereo 48 kHz noise with a tone goes through Process in
// 512-pair blocks, as a host would push it, on one core. The counter x_realtime is seconds of
// audio processed per second of wall time. The second benchmark forces the scalar kernels of
// the filter bank, to show what the vector kernels buy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "filterbank/KernelChoice.h"
#include "pelvar/pelvar.h"

namespace {

constexpr int32_t kRateHz = 48000;
constexpr int32_t kBlockPairs = 512;
constexpr int32_t kStreamBlocks = 256;  // about 2.7 s of audio, replayed in a loop

std::vector<int16_t> MakeStream() {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 1000.0);
    std::vector<int16_t> stream(2 * static_cast<size_t>(kStreamBlocks) * kBlockPairs);
    for (size_t i = 0; i < stream.size() / 2; ++i) {
        const double tone = 4000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / kRateHz);
        for (size_t c = 0; c < 2; ++c) {
            stream[2 * i + c] = static_cast<int16_t>(std::lround(tone + noise(random)));
        }
    }
    return stream;
}

void StreamThroughProcess(benchmark::State& state) {
    static const std::vector<int16_t> stream = MakeStream();
    PelvarAPI* engine = GetPelvarDLL(nullptr);
    if (engine == nullptr || engine->Init(2, 16, kRateHz) != 0) {
        state.SkipWithError("no engine");
        PelvarDestroy(engine);
        return;
    }
    engine->SetLevel(0.5f);
    std::vector<int16_t> output(2 * kBlockPairs);
    int32_t block = 0;
    int32_t outCount = 0;
    // Past the start gate and the first noise estimates before timing starts.
    for (int32_t i = 0; i < kStreamBlocks; ++i) {
        engine->Process(&stream[2 * static_cast<size_t>(i) * kBlockPairs], output.data(),
                        4 * kBlockPairs, 0, &outCount);
    }
    for (auto _ : state) {
        engine->Process(&stream[2 * static_cast<size_t>(block) * kBlockPairs], output.data(),
                        4 * kBlockPairs, 0, &outCount);
        benchmark::DoNotOptimize(output.data());
        block = (block + 1) % kStreamBlocks;
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(kBlockPairs) / kRateHz, benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed(state.iterations() * kBlockPairs);
    PelvarDestroy(engine);
}

void ProcessStereo48k(benchmark::State& state) {
    StreamThroughProcess(state);
}

void ProcessStereo48kScalarKernels(benchmark::State& state) {
    pelvar::ScopedScalarKernels scalar;
    StreamThroughProcess(state);
}

BENCHMARK(ProcessStereo48k)->UseRealTime();
BENCHMARK(ProcessStereo48kScalarKernels)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
