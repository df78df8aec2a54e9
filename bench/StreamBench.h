// The streaming benchmark shared by process_bench, peer_bench and scaling_bench: a stereo
// stream of noise with a tone that comes and goes, and the loop that drives one engine through
// it in blocks of a fixed size, as a host would. Counters: pairs_per_s (stereo sample pairs
// per second of wall time, also items_per_second) and x_realtime (seconds of audio per
// second); with several threads (one engine and stream each) they add up over the threads.
#ifndef PELVAR_BENCH_STREAMBENCH_H
#define PELVAR_BENCH_STREAMBENCH_H

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/NoiseReducer.h"

namespace pelvar_bench {

constexpr double kStreamSeconds = 3.0;  // replayed in a loop

// Whole blocks of `blockPairs` interleaved pairs, a little over kStreamSeconds.
inline std::vector<int16_t> MakeStream(int32_t rate, int32_t blockPairs) {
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

// The counters of a benchmark that pushed blockPairs pairs per iteration at `rate`: totals of
// this thread, which the library adds over the threads and divides by the wall time.
inline void SetStreamCounters(benchmark::State& state, int32_t rate, int32_t blockPairs) {
    const double pairs = static_cast<double>(state.iterations()) * blockPairs;
    state.SetItemsProcessed(state.iterations() * blockPairs);
    state.counters["pairs_per_s"] = benchmark::Counter(pairs, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(pairs / rate, benchmark::Counter::kIsRate);
}

// One engine of `kernels` through the stream, one pass untimed first (past the start gate, the
// first second of analyzer history and the first noise estimates), then timed.
inline void StreamThroughEngine(benchmark::State& state, int32_t rate, int32_t blockPairs,
                                int32_t mode, const pelvar::KernelTable& kernels) {
    const std::vector<int16_t> stream = MakeStream(rate, blockPairs);
    const int32_t blocks =
        static_cast<int32_t>(stream.size() / (2 * static_cast<size_t>(blockPairs)));
    // The engine behind GetPelvarDLL, built with the form asked for.
    auto engine = std::make_unique<pelvar::NoiseReducer>(kernels);
    if (engine->Init(2, 16, rate) != 0) {
        state.SkipWithError("no engine");
        return;
    }
    engine->SetLevel(0.5f);
    engine->SetMode(mode);
    std::vector<int16_t> output(2 * static_cast<size_t>(blockPairs));
    int32_t outCount = 0;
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
    SetStreamCounters(state, rate, blockPairs);
}

}  // namespace pelvar_bench

#endif
