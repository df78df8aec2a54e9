// Seeded host behaviour for the reliability tests: a small random generator whose sequence is
// fixed by the code below (not by a library's distribution), test signals that are a pure
// function of the pair index, and random strength schedules.
#ifndef PELVAR_TESTS_RELIABILITY_RANDOMPLAN_H
#define PELVAR_TESTS_RELIABILITY_RANDOMPLAN_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "pelvar/pelvar.h"

namespace pelvar_test {

// SplitMix64: tiny, fast, and the same sequence on every platform and standard library.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state(seed) {}

    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in lo..hi, both included.
    int32_t Between(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    // Uniform in [0, 1).
    float Unit() { return static_cast<float>(Next() >> 40) / static_cast<float>(1ull << 24); }
    // True with probability 1/n.
    bool OneIn(int32_t n) { return Next() % static_cast<uint64_t>(n) == 0; }

private:
    uint64_t state;
};

// A stereo test signal: seeded noise of a level that drifts slowly, plus a tone per channel,
// never near clipping. `seed` makes each stream its own.
inline int16_t PlanSignal(uint64_t seed, int64_t pair, int32_t channel) {
    uint64_t x = seed * 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(pair) * 2 +
                 static_cast<uint64_t>(channel);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    const double envelope = 0.55 + 0.45 * std::sin(1.3e-5 * static_cast<double>(pair));
    const double noise = (static_cast<double>(x % 10001) - 5000.0) * envelope;
    const double tone = 5000.0 * std::sin(0.02 * static_cast<double>(pair) * (channel + 1));
    return static_cast<int16_t>(noise + tone);
}

// 1..5 ten-second (or so) segments with random levels.
inline std::vector<ScheduleSegment> RandomSchedule(SeededRandom& random) {
    const int32_t count = random.Between(1, 5);
    const int32_t length = random.Between(1, 12);
    std::vector<ScheduleSegment> segments;
    for (int32_t k = 0; k < count; ++k) {
        segments.push_back({0, k * length, (k + 1) * length, length, random.Unit(), 0});
    }
    return segments;
}

}  // namespace pelvar_test

#endif
