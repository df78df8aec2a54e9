// Two builds of the shared library timed against each other in one process, a few blocks of
// one and then of the other, round after round: a neighbour's load or a change of clock on a
// shared machine then slows both alike, so differences well below a per cent show, where
// separate runs of process_bench scatter by several. Each build is loaded into a namespace of
// its own (dlmopen), so their identical symbols stay apart, and each drives its own engine
// through the process_bench stream (48000 Hz, 512-pair blocks, mode 0, the library's own
// kernel form). Not a Google Benchmark program; see README.md here, "Fourth pass: FFT and
// framing".
//
//   alternate_builds FIRST.so SECOND.so [rounds]
//
// prints each build's real-time factor over all its rounds, the ratio of their total times
// (first / second: above 1 when the second is faster) and the median of the rounds' ratios.
// Whichever build runs second in a round may gain from the first's warm caches, so a fair
// figure swaps the two in a second run: the speed-up is the square root of the first run's
// median over the second's.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/StreamBench.h"
#include "pelvar/pelvar.h"

namespace {

constexpr int32_t kRateHz = 48000;
constexpr int32_t kBlockPairs = 512;
constexpr int32_t kBlocksPerTurn = 20;
constexpr int32_t kDefaultRounds = 300;
constexpr int32_t kBuilds = 2;

using Factory = PelvarAPI* (*)(PelvarAPI*);

PelvarAPI* EngineOf(const char* library) {
    void* handle = dlmopen(LM_ID_NEWLM, library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "alternate_builds: %s\n", dlerror());
        return nullptr;
    }
    const auto factory = reinterpret_cast<Factory>(dlsym(handle, "GetPelvarDLL"));
    PelvarAPI* engine = factory != nullptr ? factory(nullptr) : nullptr;
    if (engine == nullptr || engine->Init(2, 16, kRateHz) != 0) return nullptr;
    engine->SetLevel(0.5f);
    engine->SetMode(0);
    return engine;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: alternate_builds FIRST.so SECOND.so [rounds]\n");
        return 2;
    }
    const int32_t rounds = argc > 3 ? std::atoi(argv[3]) : kDefaultRounds;
    if (rounds < 1) return 2;
    PelvarAPI* engines[kBuilds] = {EngineOf(argv[1]), EngineOf(argv[2])};
    if (engines[0] == nullptr || engines[1] == nullptr) return 1;

    const std::vector<int16_t> stream = pelvar_bench::MakeStream(kRateHz, kBlockPairs);
    const int32_t blocks = static_cast<int32_t>(stream.size() / (2 * kBlockPairs));
    std::vector<int16_t> output(2 * kBlockPairs);
    int32_t next[kBuilds] = {0, 0};
    const auto push = [&](int32_t build, int32_t count) {
        for (int32_t b = 0; b < count; ++b) {
            int32_t pairs = 0;
            engines[build]->Process(&stream[2 * static_cast<size_t>(next[build]) * kBlockPairs],
                                    output.data(), 4 * kBlockPairs, 0, &pairs);
            if (++next[build] == blocks) next[build] = 0;
        }
    };
    // One untimed pass each, as process_bench makes before it times.
    push(0, blocks);
    push(1, blocks);

    double total[kBuilds] = {0.0, 0.0};
    std::vector<double> ratios;
    for (int32_t round = 0; round < rounds; ++round) {
        double seconds[kBuilds];
        for (int32_t turn = 0; turn < kBuilds; ++turn) {
            // Who goes first alternates too.
            const int32_t build = (round + turn) % kBuilds;
            const auto start = std::chrono::steady_clock::now();
            push(build, kBlocksPerTurn);
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            seconds[build] = spent.count();
            total[build] += seconds[build];
        }
        ratios.push_back(seconds[0] / seconds[1]);
    }
    std::sort(ratios.begin(), ratios.end());
    const double audioSeconds =
        static_cast<double>(rounds) * kBlocksPerTurn * kBlockPairs / kRateHz;
    std::printf("first %.0fx  second %.0fx  total first/second %.4f  median round %.4f\n",
                audioSeconds / total[0], audioSeconds / total[1], total[0] / total[1],
                ratios[ratios.size() / 2]);
    PelvarDestroy(engines[0]);
    PelvarDestroy(engines[1]);
    return 0;
}
