// The polyphase resampler against the exact delayed signal: tones in the passband come out
// with their gain, at exactly the stated delay, and with nothing else beside them; tones above
// the output's Nyquist frequency do not fold back; counts follow the ratio exactly whatever the
// block sizes; the audio path allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "resample/PolyphaseResampler.h"
#include "support/AllocationCounter.h"

namespace {

using pelvar_resample::PolyphaseResampler;

constexpr double kPi = 3.141592653589793;
constexpr double kToneAmplitude = 0.5;
constexpr int32_t kMeasuredFrames = 4000;  // output frames each tone is judged on

struct RatePair {
    const char* name;
    int32_t inRateHz;
    int32_t outRateHz;
};

// Every host rate the plugins convert to 48000 Hz and back is one of these kinds: integer
// ratios both ways, the 44.1 kHz family's 147/80, a small rational (2/3), the largest
// exact table (11025 Hz), and an awkward ratio on the interpolated tables.
constexpr RatePair kPairs[] = {
    {"96000 to 48000", 96000, 48000},   {"48000 to 96000", 48000, 96000},
    {"88200 to 48000", 88200, 48000},   {"48000 to 88200", 48000, 88200},
    {"32000 to 48000", 32000, 48000},   {"48000 to 32000", 48000, 32000},
    {"192000 to 48000", 192000, 48000}, {"48000 to 192000", 48000, 192000},
    {"8000 to 48000", 8000, 48000},     {"48000 to 8000", 48000, 8000},
    {"11025 to 48000", 11025, 48000},   {"48000 to 11025", 48000, 11025},
    {"8001 to 48000", 8001, 48000},     {"48000 to 191999", 48000, 191999},
    {"191999 to 48000", 191999, 48000},
};

int32_t LowerRate(const RatePair& pair) {
    return std::min(pair.inRateHz, pair.outRateHz);
}

double Db(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

// A tone of `frequencyHz` through a fresh resampler: kMeasuredFrames output frames, once the
// filter's window is full of tone, each with the input tone's phase at the time it stands for
// (output frame k stands for input time k * in / out - delay).
struct ResampledTone {
    std::vector<double> out;
    std::vector<double> phase;
};

ResampledTone ResampleTone(const RatePair& pair, double frequencyHz) {
    PolyphaseResampler resampler;
    EXPECT_TRUE(resampler.Init(pair.inRateHz, pair.outRateHz, 1));
    const double ratio = static_cast<double>(pair.inRateHz) / pair.outRateHz;
    const int32_t skip = static_cast<int32_t>(resampler.Taps() / ratio) + 2;
    const int32_t inFrames = static_cast<int32_t>((skip + kMeasuredFrames + 2) * ratio) + 2;
    const double step = 2.0 * kPi * frequencyHz / pair.inRateHz;
    std::vector<float> in(inFrames);
    for (int32_t i = 0; i < inFrames; ++i) {
        in[i] = static_cast<float>(kToneAmplitude * std::sin(step * i));
    }
    std::vector<float> out(resampler.MaxOutputFrames(inFrames));
    int32_t used = 0;
    const int32_t produced =
        resampler.Process(in.data(), inFrames, out.data(), static_cast<int32_t>(out.size()), &used);
    EXPECT_GE(produced, skip + kMeasuredFrames);
    ResampledTone tone;
    for (int32_t k = skip; k < skip + kMeasuredFrames && k < produced; ++k) {
        const double time = static_cast<double>(k) * resampler.Down() / resampler.Up() -
                            resampler.DelayInputFrames();
        tone.out.push_back(out[k]);
        tone.phase.push_back(step * time);
    }
    return tone;
}

double RelativeRmsDb(double sumOfSquares, size_t count) {
    return Db(std::sqrt(sumOfSquares / count) / (kToneAmplitude / std::sqrt(2.0)));
}

// The output fitted against the exactly delayed input tone: gain and phase of the fit, and
// what is left beside it, relative to the tone.
struct ToneResult {
    double gainDb;
    double phaseError;  // radians
    double residualDb;
};

ToneResult MeasureTone(const RatePair& pair, double frequencyHz) {
    const ResampledTone tone = ResampleTone(pair, frequencyHz);
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t k = 0; k < tone.out.size(); ++k) {
        const double s = std::sin(tone.phase[k]), c = std::cos(tone.phase[k]);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += tone.out[k] * s;
        yc += tone.out[k] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;  // in phase with the delayed tone
    const double b = (yc * ss - ys * sc) / det;  // in quadrature
    double residual = 0;
    for (size_t k = 0; k < tone.out.size(); ++k) {
        const double e = tone.out[k] - a * std::sin(tone.phase[k]) - b * std::cos(tone.phase[k]);
        residual += e * e;
    }
    return {Db(std::hypot(a, b) / kToneAmplitude), std::atan2(b, a),
            RelativeRmsDb(residual, tone.out.size())};
}

// Output level of a tone that should not come through at all (above the output's Nyquist
// frequency when downsampling), relative to its input level.
double MeasureLeak(const RatePair& pair, double frequencyHz) {
    const ResampledTone tone = ResampleTone(pair, frequencyHz);
    double energy = 0;
    for (double y : tone.out) energy += y * y;
    return RelativeRmsDb(energy, tone.out.size());
}

// Bounds a little looser than measured (the measured worst case across kPairs beside each).
constexpr double kRippleBoundDb = 0.0001;    // measured 0.000031 dB
constexpr double kPhaseBoundRadians = 1e-6;  // measured 1.4e-7 rad (interpolated tables)
constexpr double kResidualBoundDb = -112.0;  // measured -115.6 dB
constexpr double kStopbandBoundDb = -105.0;  // measured -108.4 dB

TEST(PolyphaseResampler, PassbandTonesKeepTheirGainAndDelayWithNothingBeside) {
    for (const RatePair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        double worstRipple = 0, worstPhase = 0, worstResidual = -300;
        for (double fraction = 0.005; fraction <= 0.42; fraction += 0.0307) {
            const ToneResult r = MeasureTone(pair, fraction * LowerRate(pair));
            EXPECT_LT(std::fabs(r.gainDb), kRippleBoundDb) << fraction;
            EXPECT_LT(std::fabs(r.phaseError), kPhaseBoundRadians) << fraction;
            EXPECT_LT(r.residualDb, kResidualBoundDb) << fraction;
            worstRipple = std::max(worstRipple, std::fabs(r.gainDb));
            worstPhase = std::max(worstPhase, std::fabs(r.phaseError));
            worstResidual = std::max(worstResidual, r.residualDb);
        }
        std::printf("%-16s ripple %.6f dB, phase %.2e rad, residual %.1f dB\n", pair.name,
                    worstRipple, worstPhase, worstResidual);
    }
}

TEST(PolyphaseResampler, TonesBeyondTheLowerNyquistFrequencyDoNotFoldBack) {
    for (const RatePair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        const double lower = LowerRate(pair);
        double worst = -300;
        if (pair.inRateHz > pair.outRateHz) {
            // Downsampling: tones from just above the output's Nyquist frequency to the input's.
            const double top = 0.5 * pair.inRateHz;
            for (double f = 0.5 * lower; f < top; f += (top - 0.5 * lower) / 29.0) {
                const double leak = MeasureLeak(pair, f);
                EXPECT_LT(leak, kStopbandBoundDb) << f << " Hz";
                worst = std::max(worst, leak);
            }
        } else {
            // Upsampling: tones in the transition band, whose images fall just above the input's
            // Nyquist frequency; the residual beside the tone holds the images.
            for (double fraction : {0.43, 0.45, 0.47, 0.49, 0.499}) {
                const ToneResult r = MeasureTone(pair, fraction * lower);
                EXPECT_LT(r.residualDb, kStopbandBoundDb) << fraction;
                worst = std::max(worst, r.residualDb);
            }
        }
        std::printf("%-16s worst leak or image %.1f dB\n", pair.name, worst);
    }
}

// Seeded noise, interleaved, in -0.5..0.5.
std::vector<float> Noise(int32_t frames, int32_t channels, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (float& s : samples) s = static_cast<float>(random()) / 4294967296.0f - 0.5f;
    return samples;
}

// Pushes `in` through in blocks of the given sizes (cycled); every block is taken whole and
// the output count after it is ceil(frames so far * up / down).
std::vector<float> PushInBlocks(PolyphaseResampler& resampler, const std::vector<float>& in,
                                int32_t channels, const std::vector<int32_t>& blocks) {
    const int32_t frames = static_cast<int32_t>(in.size()) / channels;
    std::vector<float> out;
    out.reserve(resampler.MaxOutputFrames(frames) * channels);
    std::vector<float> block;
    int64_t taken = 0;
    for (size_t b = 0; taken < frames; ++b) {
        const int32_t n = std::min<int32_t>(blocks[b % blocks.size()], frames - taken);
        block.resize(resampler.MaxOutputFrames(n) * channels);
        int32_t used = 0;
        const int32_t produced =
            resampler.Process(in.data() + taken * channels, n, block.data(),
                              static_cast<int32_t>(block.size()) / channels, &used);
        EXPECT_EQ(used, n);
        out.insert(out.end(), block.begin(), block.begin() + produced * channels);
        taken += n;
        const int64_t expected = (taken * resampler.Up() + resampler.Down() - 1) / resampler.Down();
        EXPECT_EQ(static_cast<int64_t>(out.size()) / channels, expected) << "after " << taken;
    }
    return out;
}

const RatePair kStreamingPairs[] = {
    {"96000 to 48000", 96000, 48000},
    {"48000 to 88200", 48000, 88200},
    {"48000 to 8000", 48000, 8000},
    {"8001 to 48000", 8001, 48000},
};

TEST(PolyphaseResampler, BlockSizesChangeNeitherCountsNorSamples) {
    for (const RatePair& pair : kStreamingPairs) {
        SCOPED_TRACE(pair.name);
        const std::vector<float> in = Noise(20000, 2, 7);
        PolyphaseResampler whole;
        ASSERT_TRUE(whole.Init(pair.inRateHz, pair.outRateHz, 2));
        const std::vector<float> expected = PushInBlocks(whole, in, 2, {20000});
        std::mt19937 random(11);
        std::uniform_int_distribution<int32_t> size(1, 3000);
        std::vector<int32_t> randomBlocks(50);
        for (int32_t& b : randomBlocks) b = size(random);
        for (const std::vector<int32_t>& blocks :
             {std::vector<int32_t>{1}, {64}, {4096}, {1, 511, 2}, randomBlocks}) {
            PolyphaseResampler resampler;
            ASSERT_TRUE(resampler.Init(pair.inRateHz, pair.outRateHz, 2));
            EXPECT_EQ(PushInBlocks(resampler, in, 2, blocks), expected) << blocks[0];
        }
        // Reset starts the same stream over.
        whole.Reset();
        EXPECT_EQ(PushInBlocks(whole, in, 2, {333}), expected);
    }
}

TEST(PolyphaseResampler, PullingAnExactFrameCountTakesExactlyTheInputItNeeds) {
    for (const RatePair& pair : kStreamingPairs) {
        SCOPED_TRACE(pair.name);
        const std::vector<float> in = Noise(20000, 1, 3);
        PolyphaseResampler pushed;
        ASSERT_TRUE(pushed.Init(pair.inRateHz, pair.outRateHz, 1));
        const std::vector<float> expected = PushInBlocks(pushed, in, 1, {20000});

        PolyphaseResampler pulled;
        ASSERT_TRUE(pulled.Init(pair.inRateHz, pair.outRateHz, 1));
        std::vector<float> out;
        std::mt19937 random(5);
        std::uniform_int_distribution<int32_t> size(1, 700);
        int64_t taken = 0;
        for (int call = 0; out.size() + 700 < expected.size(); ++call) {
            const int32_t n = size(random);
            const int64_t needed = pulled.InputFramesNeeded(n);
            // (When upsampling, frame n + 1 may need no more input than frame n.)
            const int64_t untilNext = std::max(needed, pulled.InputFramesNeeded(n + 1) - 1);
            std::vector<float> block(n);
            int32_t used = 0;
            // Offered exactly what n frames need, it takes it all; offered everything, it also
            // takes what follows, up to but not including the frame that would make one more
            // due.
            const bool offersAll = call % 2 == 1;
            const int32_t available =
                static_cast<int32_t>(offersAll ? static_cast<int64_t>(in.size()) - taken : needed);
            ASSERT_EQ(pulled.Process(in.data() + taken, available, block.data(), n, &used), n);
            ASSERT_EQ(used, offersAll ? untilNext : needed) << "call " << call;
            taken += used;
            out.insert(out.end(), block.begin(), block.begin() + n);
        }
        EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
    }
}

TEST(PolyphaseResampler, ChannelsAreIndependent) {
    const std::vector<float> left = Noise(5000, 1, 1), right = Noise(5000, 1, 2);
    std::vector<float> stereo(10000);
    for (int32_t i = 0; i < 5000; ++i) {
        stereo[2 * i] = left[i];
        stereo[2 * i + 1] = right[i];
    }
    PolyphaseResampler both, one, other;
    ASSERT_TRUE(both.Init(88200, 48000, 2));
    ASSERT_TRUE(one.Init(88200, 48000, 1));
    ASSERT_TRUE(other.Init(88200, 48000, 1));
    const std::vector<float> out = PushInBlocks(both, stereo, 2, {100});
    const std::vector<float> outLeft = PushInBlocks(one, left, 1, {100});
    const std::vector<float> outRight = PushInBlocks(other, right, 1, {100});
    ASSERT_EQ(out.size(), 2 * outLeft.size());
    for (size_t i = 0; i < outLeft.size(); ++i) {
        ASSERT_EQ(out[2 * i], outLeft[i]) << i;
        ASSERT_EQ(out[2 * i + 1], outRight[i]) << i;
    }
}

TEST(PolyphaseResampler, RefusesRatesAndChannelCountsOutsideItsRange) {
    struct InitCase {
        const char* name;
        int32_t inRateHz, outRateHz, channels;
        bool isAccepted;
    };
    const InitCase cases[] = {
        {"7999 Hz in", 7999, 48000, 1, false},        {"192001 Hz out", 48000, 192001, 1, false},
        {"no channels", 48000, 96000, 0, false},      {"three channels", 48000, 96000, 3, false},
        {"lowest to highest", 8000, 192000, 2, true}, {"same rate", 48000, 48000, 2, true},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        PolyphaseResampler resampler;
        EXPECT_EQ(resampler.Init(c.inRateHz, c.outRateHz, c.channels), c.isAccepted);
        if (!c.isAccepted) {
            // Unusable, but harmless: it takes nothing and writes nothing.
            float sample = 0.0f;
            int32_t used = -1;
            EXPECT_EQ(resampler.Process(&sample, 1, &sample, 1, &used), 0);
            EXPECT_EQ(used, 0);
        }
    }
}

TEST(PolyphaseResampler, StreamingAllocatesNothing) {
    for (const RatePair& pair : kStreamingPairs) {
        SCOPED_TRACE(pair.name);
        PolyphaseResampler resampler;
        ASSERT_TRUE(resampler.Init(pair.inRateHz, pair.outRateHz, 2));
        const std::vector<float> in = Noise(4096, 2, 9);
        std::vector<float> out(2 * resampler.MaxOutputFrames(4096) + 64);
        const long before = pelvar_test::AllocationCount();
        for (int32_t n : {1, 64, 512, 4096, 3}) {
            int32_t used = 0;
            resampler.Process(in.data(), n, out.data(), static_cast<int32_t>(out.size()) / 2,
                              &used);
        }
        resampler.Reset();
        EXPECT_EQ(pelvar_test::AllocationCount(), before);
    }
}

}  // namespace
