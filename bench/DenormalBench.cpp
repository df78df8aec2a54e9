// Cost of digital silence after a loud passage, against the cost of noise. When a stream falls
// silent, every recursive quantity in the analyzers and denoisers (smoothed levels, noise
// estimates, gain histories) decays towards zero and passes through the subnormal floats, which
// x86 processors handle far more slowly than normal ones unless flush-to-zero is on.
//
// Each iteration is one episode on the same engine: a loud passage (not timed) that fills every
// history with large values, then `seconds` of the timed material in 512-pair blocks: digital
// silence, or moderate noise for comparison. Both report x_realtime (seconds of audio per
// second of wall time); their ratio is the slowdown of silence. The caller's flush-to-zero and
// denormals-are-zero bits are cleared, as a host thread normally leaves them, so the numbers do
// not depend on how the benchmark program itself was started.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pelvar/pelvar.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define PELVAR_BENCH_MXCSR 1
#else
#define PELVAR_BENCH_MXCSR 0
#endif

namespace {

constexpr int32_t kRateHz = 48000;
constexpr int32_t kBlockPairs = 512;
constexpr int32_t kLoudSeconds = 2;

std::vector<int16_t> Noise(int32_t pairs, double deviation, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, deviation);
    std::vector<int16_t> samples(2 * static_cast<size_t>(pairs));
    for (int16_t& s : samples) {
        double v = noise(random);
        v = v > 32767.0 ? 32767.0 : (v < -32767.0 ? -32767.0 : v);
        s = static_cast<int16_t>(v);
    }
    return samples;
}

void Stream(PelvarAPI& engine, const std::vector<int16_t>& samples, std::vector<int16_t>& out) {
    int32_t outCount = 0;
    for (size_t at = 0; at + 2 * kBlockPairs <= samples.size(); at += 2 * kBlockPairs) {
        engine.Process(&samples[at], out.data(), 4 * kBlockPairs, 0, &outCount);
    }
    benchmark::DoNotOptimize(out.data());
}

// Material after the loud passage: 0 is digital silence, anything else noise of that deviation.
void Episodes(benchmark::State& state, double deviation) {
    const int32_t seconds = static_cast<int32_t>(state.range(0));
    const std::vector<int16_t> loud = Noise(kLoudSeconds * kRateHz, 12000.0, 11);
    const std::vector<int16_t> timed =
        deviation == 0.0 ? std::vector<int16_t>(2 * static_cast<size_t>(kRateHz) * seconds, 0)
                         : Noise(seconds * kRateHz, deviation, 12);
    std::vector<int16_t> out(2 * kBlockPairs);
    PelvarAPI* engine = GetPelvarDLL(nullptr);
    if (engine == nullptr || engine->Init(2, 16, kRateHz) != 0) {
        state.SkipWithError("no engine");
        PelvarDestroy(engine);
        return;
    }
    engine->SetLevel(0.7f);
    for (auto _ : state) {
        state.PauseTiming();
        Stream(*engine, loud, out);
        state.ResumeTiming();
        Stream(*engine, timed, out);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(seconds), benchmark::Counter::kIsIterationInvariantRate);
    PelvarDestroy(engine);
}

// Runs the episodes with the caller's flush-to-zero and denormals-are-zero bits cleared.
void WithoutCallerFlush(benchmark::State& state, double deviation) {
#if PELVAR_BENCH_MXCSR
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u);
    Episodes(state, deviation);
    _mm_setcsr(saved);
#else
    Episodes(state, deviation);
#endif
}

void SilenceAfterLoud(benchmark::State& state) {
    WithoutCallerFlush(state, 0.0);
}

void NoiseAfterLoud(benchmark::State& state) {
    WithoutCallerFlush(state, 300.0);
}

BENCHMARK(SilenceAfterLoud)->Arg(2)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NoiseAfterLoud)->Arg(2)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
