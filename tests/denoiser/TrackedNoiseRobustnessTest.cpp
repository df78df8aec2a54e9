// Robustness of the tracked mode's noise tracker and gains, on one denoiser fed hop by hop with
// synthetic audio (reddish noise, held harmonic chords, speech-like bursts, digital silence):
// how long the gains take to follow a noise that gets louder or quieter or starts, that held
// notes are not learnt as noise, that silence teaches nothing, that a stream may start with
// the wanted signal. Each case prints what it measured ("[figure]").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "denoiser/SubbandDenoiser.h"

namespace pelvar {

class SubbandDenoiserTestAccess {
public:
    static const float* Gains(const SubbandDenoiser& d) { return d.gain; }
    static const float* Powers(const SubbandDenoiser& d) { return d.signalPower; }
    static const float* Noise(const SubbandDenoiser& d) { return d.tracked.Tracker().Noise(); }
};

namespace {

using Access = SubbandDenoiserTestAccess;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;
constexpr double kHopSeconds = kHopLength / kRate;
constexpr float kStrength = 0.5f;
// The tracked rule's lowest gain at strength 0.5 (-21 dB); "attenuating" means within 6 dB.
const float kGainFloor = std::pow(10.0f, -21.0f / 20.0f);
const float kAttenuating = 2.0f * kGainFloor;

int32_t Hops(double seconds) {
    return static_cast<int32_t>(seconds / kHopSeconds);
}

// Reddish noise (white through a leaky integrator plus some white), unit-free amplitude.
class Noise {
public:
    explicit Noise(uint32_t seed) : random(seed) {}
    double Next() {
        const double w = normal(random);
        red = 0.98 * red + w;
        return 0.2 * red + 0.5 * w;
    }

private:
    std::mt19937 random;
    std::normal_distribution<double> normal{0.0, 1.0};
    double red = 0.0;
};

// A chord of harmonic notes (fundamentals in Hz), each with ten harmonics.
double Chord(const std::vector<double>& notes, int64_t n) {
    double sum = 0.0;
    for (double f : notes) {
        for (int32_t h = 1; h <= 10; ++h) sum += std::sin(2.0 * kPi * f * h * n / kRate) / h;
    }
    return sum;
}

// Sample n of the stream; the tests build their streams from these pieces.
using Source = std::function<double(int64_t)>;

struct Trace {
    std::vector<std::vector<float>> gains;  // per hop, 32 gains
    std::vector<std::vector<float>> noise;  // per hop, the tracked noise
    std::vector<std::vector<float>> power;  // per hop, the subband powers
};

Trace Stream(const Source& source, int32_t hops, int32_t flags = MODE_SMOOTH | MODE_TRACKED,
             float strength = kStrength) {
    auto d = std::make_unique<SubbandDenoiser>();
    d->SetModeFlags(flags);
    d->SetStrength(strength);
    std::vector<float> zeros(kHopLength, 0.0f);
    d->TakeNoiseSpectrum(zeros.data());
    std::vector<float> block(kHopLength);
    std::vector<float> out(kHopLength);
    Trace run;
    for (int32_t h = 0; h < hops; ++h) {
        for (int32_t i = 0; i < kHopLength; ++i) {
            block[i] = static_cast<float>(source(static_cast<int64_t>(h) * kHopLength + i));
        }
        d->FeedInput(block.data(), kHopLength, 0, kHopLength);
        d->SuppressBlock();
        d->ProduceOutput(out.data());
        run.gains.emplace_back(Access::Gains(*d), Access::Gains(*d) + kSubbandCount);
        run.noise.emplace_back(Access::Noise(*d), Access::Noise(*d) + kSubbandCount);
        run.power.emplace_back(Access::Powers(*d), Access::Powers(*d) + kSubbandCount);
    }
    return run;
}

float Median(std::vector<float> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Mean power per subband over hops [from, to) of a run of the noise alone.
std::vector<double> MeanPower(const Trace& run, int32_t from, int32_t to) {
    std::vector<double> mean(kSubbandCount, 0.0);
    for (int32_t h = from; h < to; ++h) {
        for (int32_t k = 0; k < kSubbandCount; ++k) mean[k] += run.power[h][k] / (to - from);
    }
    return mean;
}

// First hop at or after `from` from which the median gain stays attenuating for `hold` hops.
int32_t FirstAttenuatingHop(const Trace& run, int32_t from, int32_t hold) {
    int32_t streak = 0;
    for (int32_t h = from; h < static_cast<int32_t>(run.gains.size()); ++h) {
        streak = Median(run.gains[h]) <= kAttenuating ? streak + 1 : 0;
        if (streak == hold) return h - hold + 1;
    }
    return -1;
}

// First hop at or after `from` where the tracked noise lies within `db` of `truth` in all but
// two subbands.
int32_t FirstMatchingHop(const Trace& run, const std::vector<double>& truth, int32_t from,
                         double db) {
    for (int32_t h = from; h < static_cast<int32_t>(run.noise.size()); ++h) {
        int32_t off = 0;
        for (int32_t k = 0; k < kSubbandCount; ++k) {
            if (std::fabs(10.0 * std::log10(run.noise[h][k] / truth[k])) > db) ++off;
        }
        if (off <= 2) return h;
    }
    return -1;
}

TEST(TrackedNoiseRobustness, GainsFollowANoiseThatGetsLouderOrQuieter) {
    // 12 s at one level, then 12 dB up for 15 s, then back down for 10 s.
    const int32_t up = Hops(12.0);
    const int32_t down = Hops(27.0);
    const int32_t end = Hops(37.0);
    auto level = [=](int64_t n) {
        const int64_t hop = n / kHopLength;
        return hop >= up && hop < down ? 4.0 * 300.0 : 300.0;
    };
    Noise a(1);
    const Trace run = Stream([&](int64_t n) { return level(n) * a.Next(); }, end);
    Noise b(1);
    const Trace loud = Stream([&](int64_t) { return 4.0 * 300.0 * b.Next(); }, Hops(6.0));
    Noise c(1);
    const Trace quiet = Stream([&](int64_t) { return 300.0 * c.Next(); }, Hops(6.0));

    // Louder: the noise passes at first, until the tracker has learnt the new level.
    const int32_t rise = FirstAttenuatingHop(run, up + 1, Hops(0.5));
    ASSERT_GE(rise, 0);
    const double riseSeconds = (rise - up) * kHopSeconds;
    // Quieter: the estimate comes down to the new level (over-suppression meanwhile).
    const int32_t fall =
        FirstMatchingHop(run, MeanPower(quiet, Hops(2.0), Hops(6.0)), down + 1, 3.0);
    ASSERT_GE(fall, 0);
    const double fallSeconds = (fall - down) * kHopSeconds;
    const int32_t learnt = FirstMatchingHop(run, MeanPower(loud, Hops(2.0), Hops(6.0)), up, 3.0);
    std::printf(
        "[figure] +12 dB: gains attenuate again after %.2f s (estimate within 3 dB "
        "after %.2f s); -12 dB: estimate within 3 dB after %.2f s\n",
        riseSeconds, (learnt - up) * kHopSeconds, fallSeconds);
    EXPECT_LE(riseSeconds, 4.0);
    EXPECT_LE(fallSeconds, 1.5);
    // Before the change the noise was attenuated all along.
    EXPECT_EQ(FirstAttenuatingHop(run, Hops(1.0), up - Hops(1.0)), Hops(1.0));
}

TEST(TrackedNoiseRobustness, GainsFollowANoiseThatStarts) {
    // A faint hiss (40 dB down) for 8 s, then the noise comes on.
    const int32_t on = Hops(8.0);
    Noise a(2);
    std::mt19937 random(3);
    std::normal_distribution<double> hiss(0.0, 3.0);
    const Trace run =
        Stream([&](int64_t n) { return n / kHopLength >= on ? 300.0 * a.Next() : hiss(random); },
               Hops(20.0));
    const int32_t follow = FirstAttenuatingHop(run, on + 1, Hops(0.5));
    ASSERT_GE(follow, 0);
    const double seconds = (follow - on) * kHopSeconds;
    std::printf("[figure] noise starting 40 dB above the hiss: attenuated after %.2f s\n", seconds);
    EXPECT_LE(seconds, 4.0);
}

// A held chord (organ-like, ten harmonics per note) over the noise for 30 s, longer than the
// floor's span: the subbands that carry its partials keep gains near 1 and the noise estimate
// there stays at the noise, from the chord's start to its end.
TEST(TrackedNoiseRobustness, HeldNotesAndChordsAreNotLearntAsNoise) {
    const int32_t start = Hops(3.0);
    const int32_t end = Hops(33.0);
    const std::vector<double> chord = {130.81, 164.81, 196.0, 261.63};
    Noise a(4);
    const Trace run = Stream(
        [&](int64_t n) {
            const int64_t hop = n / kHopLength;
            const double music = hop >= start && hop < end ? 1500.0 * Chord(chord, n) : 0.0;
            return 300.0 * a.Next() + music;
        },
        end);
    Noise b(4);
    const std::vector<double> truth = MeanPower(
        Stream([&](int64_t) { return 300.0 * b.Next(); }, Hops(6.0)), Hops(2.0), Hops(6.0));
    // Subbands where the chord stands at least 10 dB above the noise.
    const std::vector<double> during = MeanPower(run, start + Hops(1.0), end);
    std::vector<int32_t> held;
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        if (during[k] > 10.0 * truth[k]) held.push_back(k);
    }
    ASSERT_GE(held.size(), 6u);
    // Tones in the two-sample subbands beat against their transform's phase, so single hops
    // may dip; each subband's median gain and its 5 % quantile over the chord are compared.
    float lowestMedian = 1.0f;
    float lowestQuantile = 1.0f;
    double worstDb = 0.0;
    for (int32_t k : held) {
        std::vector<float> g;
        for (int32_t h = start + Hops(0.5); h < end; ++h) {
            g.push_back(run.gains[h][k]);
            worstDb = std::max(worstDb, 10.0 * std::log10(run.noise[h][k] / truth[k]));
        }
        std::sort(g.begin(), g.end());
        lowestMedian = std::min(lowestMedian, g[g.size() / 2]);
        lowestQuantile = std::min(lowestQuantile, g[g.size() / 20]);
    }
    std::printf(
        "[figure] 30 s chord over %zu subbands: lowest median gain %.3f, lowest 5 %% "
        "quantile %.3f, noise estimate at most %.1f dB above the noise\n",
        held.size(), static_cast<double>(lowestMedian), static_cast<double>(lowestQuantile),
        worstDb);
    EXPECT_GE(lowestMedian, 0.8f);
    EXPECT_GE(lowestQuantile, 0.4f);
    EXPECT_LE(worstDb, 6.0);
}

// Digital silence teaches the tracker nothing: the noise after it is attenuated at once, and
// the silence itself comes out as silence.
TEST(TrackedNoiseRobustness, SilenceLeavesTheLearntNoiseInPlace) {
    const int32_t silenceFrom = Hops(4.0);
    const int32_t silenceTo = Hops(9.0);
    Noise a(5);
    const Trace run = Stream(
        [&](int64_t n) {
            const int64_t hop = n / kHopLength;
            return hop >= silenceFrom && hop < silenceTo ? 0.0 : 300.0 * a.Next();
        },
        Hops(12.0));
    // The filter bank still rings for a few hops into the silence; after that, nothing moves.
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        EXPECT_EQ(run.noise[silenceTo - 1][k], run.noise[silenceFrom + 8][k]) << k;
    }
    const int32_t after = FirstAttenuatingHop(run, silenceTo, Hops(1.0));
    std::printf("[figure] after 5 s of silence the noise is attenuated again from hop %d\n",
                after - silenceTo);
    EXPECT_LE(after - silenceTo, 4);
}

// A stream that starts with speech-like bursts (a vowel-like harmonic tone, 0.9 s on, 0.35 s
// off) over the noise: the first hops take the bursts for noise, the pauses correct it.
TEST(TrackedNoiseRobustness, AStreamThatStartsWithSpeechRecovers) {
    Noise a(6);
    auto burst = [](int64_t n) {
        const double t = static_cast<double>(n) / kRate;
        const bool on = std::fmod(t, 1.25) < 0.9;
        const double pitch = 150.0 + 20.0 * std::sin(2.0 * kPi * 0.7 * t);
        double v = 0.0;
        for (int32_t h = 1; h <= 12; ++h) v += std::sin(2.0 * kPi * pitch * h * t) / h;
        return on ? 3000.0 * v : 0.0;
    };
    const Trace run = Stream([&](int64_t n) { return 300.0 * a.Next() + burst(n); }, Hops(12.0));
    Noise b(6);
    const std::vector<double> truth = MeanPower(
        Stream([&](int64_t) { return 300.0 * b.Next(); }, Hops(6.0)), Hops(2.0), Hops(6.0));
    // In the pauses, from the hop the estimate matches, the noise is attenuated.
    int32_t matched = -1;
    for (int32_t h = 0; h < static_cast<int32_t>(run.noise.size()); ++h) {
        const double t = h * kHopSeconds;
        if (std::fmod(t, 1.25) < 0.95 || std::fmod(t, 1.25) > 1.2) continue;
        if (FirstMatchingHop(run, truth, h, 6.0) == h) {
            matched = h;
            break;
        }
    }
    ASSERT_GE(matched, 0);
    std::printf("[figure] speech-first start: noise estimate within 6 dB after %.2f s\n",
                matched * kHopSeconds);
    EXPECT_LE(matched * kHopSeconds, 3.0);
    // Later bursts keep their loudest subbands: the estimate did not stay on the bursts.
    const int32_t late = Hops(10.2);  // inside a burst
    float best = 0.0f;
    for (float g : run.gains[late]) best = std::max(best, g);
    EXPECT_GE(best, 0.9f);
}

}  // namespace
}  // namespace pelvar
