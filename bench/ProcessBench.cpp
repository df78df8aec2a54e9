// Streaming speed of the whole engine, as a host drives it: a stereo stream of noise with a
// tone goes through Process in blocks of a fixed size, on one core. Arguments: the rate, the
// host block in sample pairs, the mode, and the kernel form (see KernelForms.h). Counters:
// pairs_per_s (stereo sample pairs per second of wall time, also items_per_second) and
// x_realtime (seconds of audio per second). The whole grid runs with the default kernels; the
// three kernel forms side by side at 48000 Hz, 512-pair blocks, mode 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/KernelForms.h"
#include "engine/NoiseReducer.h"

namespace {

constexpr double kStreamSeconds = 3.0;  // replayed in a loop
constexpr int64_t kRates[] = {44100, 48000};
constexpr int64_t kBlocks[] = {64, 512, 4096};
constexpr int64_t kModes[] = {0, 1, 2, 4, 8};

std::vector<int16_t> MakeStream(int32_t rate, int32_t blockPairs) {
    const int32_t blocks = static_cast<int32_t>(kStreamSeconds * rate / blockPairs) + 1;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<int16_t> stream(2 * static_cast<size_t>(blocks) * blockPairs);
    for (size_t i = 0; i < stream.size() / 2; ++i) {
        // A tone that comes and goes, over steady noise, so both the noise tracking and the
        // gains have work to do.
        const bool on = (i / (rate / 4)) % 2 == 1;
        const float tone =
            on ? 4000.0f * std::sin(6.2831853f * 440.0f * static_cast<float>(i % rate) / rate)
               : 0.0f;
        stream[2 * i] = static_cast<int16_t>(std::lround(tone + noise(random)));
        stream[2 * i + 1] = static_cast<int16_t>(std::lround(0.7f * tone + noise(random)));
    }
    return stream;
}

void BM_Process(benchmark::State& state) {
    const int32_t rate = static_cast<int32_t>(state.range(0));
    const int32_t blockPairs = static_cast<int32_t>(state.range(1));
    const int32_t mode = static_cast<int32_t>(state.range(2));
    const pelvar::KernelTable* kernels = pelvar_bench::FormTable(state, state.range(3));
    if (kernels == nullptr) return;
    const std::vector<int16_t> stream = MakeStream(rate, blockPairs);
    const int32_t blocks =
        static_cast<int32_t>(stream.size() / (2 * static_cast<size_t>(blockPairs)));
    // The engine behind GetPelvarDLL, built with the form asked for.
    auto engine = std::make_unique<pelvar::NoiseReducer>(*kernels);
    if (engine->Init(2, 16, rate) != 0) {
        state.SkipWithError("no engine");
        return;
    }
    engine->SetLevel(0.5f);
    engine->SetMode(mode);
    std::vector<int16_t> output(2 * static_cast<size_t>(blockPairs));
    int32_t outCount = 0;
    // One pass before timing: past the start gate, the first second of analyzer history and
    // the first noise estimates.
    for (int32_t b = 0; b < blocks; ++b) {
        engine->Process(&stream[2 * static_cast<size_t>(b) * blockPairs], output.data(),
                        4 * blockPairs, 0, &outCount);
    }
    int32_t block = 0;
    for (auto _ : state) {
        engine->Process(&stream[2 * static_cast<size_t>(block) * blockPairs], output.data(),
                        4 * blockPairs, 0, &outCount);
        benchmark::DoNotOptimize(output.data());
        if (++block == blocks) block = 0;
    }
    state.SetItemsProcessed(state.iterations() * blockPairs);
    state.counters["pairs_per_s"] = benchmark::Counter(
        static_cast<double>(blockPairs), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(blockPairs) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

void ProcessGrid(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "block", "mode", "form"});
    for (int64_t rate : kRates) {
        for (int64_t block : kBlocks) {
            for (int64_t mode : kModes) b->Args({rate, block, mode, pelvar_bench::kDefaultForm});
        }
    }
    b->Args({48000, 512, 0, pelvar_bench::kSseForm});
    b->Args({48000, 512, 0, pelvar_bench::kScalarForm});
}

BENCHMARK(BM_Process)->Apply(ProcessGrid)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
