// The per-hop gain rule and the block threshold of the subband denoiser, driven directly on
// its block of subband samples (between the gather from the analysis leaves and the hand-on to
// the synthesis leaves), plus one run through the whole tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "denoiser/BandSpreading.h"
#include "denoiser/SubbandDenoiser.h"
#include "support/SameFloats.h"
#include "tests/denoiser/SubbandDenoiserTestAccess.h"

namespace pelvar {
namespace {

// A product as the denoiser stores it, rounded to float: 32-bit x86 builds compute in the x87
// registers, and a product compared straight from them keeps its extended precision.
float Stored(float value) {
    volatile float stored = value;
    return stored;
}

using Access = SubbandDenoiserTestAccess;

int32_t SubbandBegin(const SubbandDenoiser& d, int32_t k) {
    return k == 0 ? 0 : Access::SubbandEnd(d)[k - 1];
}

// Drives one denoiser hop by hop on synthetic subband samples: Gaussian samples of a given rms
// in every subband, and a flat noise spectrum of a given subband rms.
class HopDriver {
public:
    explicit HopDriver(uint32_t seed = 1) : random(seed) {}

    SubbandDenoiser denoiser;

    void SetNoiseRms(float rms) {
        // A flat magnitude v per bin becomes a noise power of v^2 / 256 per subband.
        std::vector<float> spectrum(kHopLength, 16.0f * rms);
        denoiser.TakeNoiseSpectrum(spectrum.data());
    }

    // Fills the block with fresh noise of the given rms and keeps a copy of it.
    void FillNoise(float rms) {
        std::normal_distribution<float> normal(0.0f, rms);
        float* samples = Access::Samples(denoiser);
        for (int32_t p = 0; p < kHopLength; ++p) samples[p] = normal(random);
        std::memcpy(input, samples, sizeof(input));
    }

    void Run() { Access::SuppressSamples(denoiser); }

    void RunNoiseHops(int32_t hops, float rms) {
        for (int32_t h = 0; h < hops; ++h) {
            FillNoise(rms);
            Run();
        }
    }

    const float* Output() { return Access::Samples(denoiser); }

    float input[kHopLength] = {};
    std::mt19937 random;
};

TEST(SubbandSuppressionTables, SpreadingAndFloorsHaveTheirDesignValues) {
    SubbandDenoiser d;
    EXPECT_NEAR(Access::Spreading(d, 0), 0.99968f, 1e-5f);
    EXPECT_NEAR(Access::Spreading(d, -1), 0.161873f, 1e-6f);
    EXPECT_NEAR(Access::Spreading(d, 1), 0.371021f, 1e-6f);
    EXPECT_NEAR(Access::Spreading(d, -5) / 1.2e-10f, 1.0f, 0.05f);
    // Spreading falls away from the subband itself in both directions, faster downwards.
    for (int32_t distance = 1; distance <= 5; ++distance) {
        EXPECT_LT(Access::Spreading(d, -distance), Access::Spreading(d, 1 - distance));
        EXPECT_LT(Access::Spreading(d, distance), Access::Spreading(d, distance - 1));
        EXPECT_LT(Access::Spreading(d, -distance), Access::Spreading(d, distance));
    }
    // Floors: -17 dB at both ends, -25 dB in subbands 8..13.
    EXPECT_NEAR(Access::Floor(d, 0), 0.1413f, 1e-4f);
    for (int32_t j = 8; j <= 13; ++j) EXPECT_NEAR(Access::Floor(d, j), 0.0562f, 1e-4f);
    for (int32_t j = 21; j < kSubbandCount; ++j) EXPECT_NEAR(Access::Floor(d, j), 0.1413f, 1e-4f);
}

// Each subband's noise power is the mean over its own FFT bins (bin p matched with block
// position p), in the scale of the squared subband samples.
TEST(SubbandSuppressionNoise, SubbandsAverageTheirOwnBins) {
    SubbandDenoiser d;
    std::vector<float> spectrum(kHopLength);
    double expectedEnergy = 1.0;
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        const int32_t begin = SubbandBegin(d, k), end = Access::SubbandEnd(d)[k];
        // Alternate two magnitudes whose squares average to 256 (k + 1).
        for (int32_t p = begin; p < end; ++p) {
            spectrum[p] = 16.0f * std::sqrt((k + 1) * ((p - begin) % 2 ? 0.5f : 1.5f));
        }
        expectedEnergy += (k + 1.0) * (end - begin);
    }
    d.TakeNoiseSpectrum(spectrum.data());
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        EXPECT_NEAR(Access::NoisePower(d)[k], k + 1.0f, 1e-5f * (k + 1)) << "k " << k;
    }
    EXPECT_NEAR(Access::NoiseEnergy(d), expectedEnergy, 1e-5 * expectedEnergy);
}

// The noise's subband powers, energy and masked spread are kept while the spectrum stays the
// same; every change, down to one bin's last bit, must renew all three as a fresh denoiser and
// a fresh spread have them.
TEST(SubbandSuppressionNoise, KeptNoiseStateFollowsEveryChangeOfTheSpectrum) {
    std::mt19937 random(29);
    std::uniform_real_distribution<float> magnitude(10.0f, 2000.0f);
    std::vector<float> a(kHopLength), b(kHopLength);
    for (float& v : a) v = magnitude(random);
    for (float& v : b) v = magnitude(random);
    std::vector<float> c = a;
    c[300] = std::nextafter(c[300], 1.0e9f);
    SubbandDenoiser d;
    float weights[kSpreadingWeights];
    float floor[kSubbandCount];
    for (int32_t i = 0; i < kSpreadingWeights; ++i) weights[i] = Access::Spreading(d, i - 5);
    for (int32_t j = 0; j < kSubbandCount; ++j) floor[j] = Access::Floor(d, j);
    std::normal_distribution<float> normal(0.0f, 300.0f);
    for (const std::vector<float>* spectrum : {&a, &a, &b, &b, &a, &c, &c, &a}) {
        SCOPED_TRACE(testing::Message() << "spectrum "
                                        << (spectrum == &a   ? "a"
                                            : spectrum == &b ? "b"
                                                             : "c"));
        d.TakeNoiseSpectrum(spectrum->data());
        for (int32_t p = 0; p < kHopLength; ++p) Access::Samples(d)[p] = normal(random);
        Access::SuppressSamples(d);
        SubbandDenoiser fresh;
        fresh.TakeNoiseSpectrum(spectrum->data());
        EXPECT_EQ(std::memcmp(Access::NoisePower(d), Access::NoisePower(fresh),
                              sizeof(float) * kSubbandCount),
                  0);
        EXPECT_EQ(Access::NoiseEnergy(d), Access::NoiseEnergy(fresh));
        float signal[kSubbandCount], spreadSignal[kSubbandCount], spreadNoise[kSubbandCount];
        for (float& v : signal) v = 1.0f;
        SpreadBandsScalar(weights, floor, signal, Access::NoisePower(d), spreadSignal, spreadNoise);
        EXPECT_TRUE(pelvar_test::SameFloats(Access::MaskedNoise(d), spreadNoise, kSubbandCount));
    }
}

TEST(SubbandSuppressionStrength, ClampsToZeroOneAndIgnoresNaN) {
    struct Case {
        float value;
        float stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case kCases[] = {{0.7f, 0.7f}, {1.5f, 1.0f}, {-0.2f, 0.0f}, {inf, 1.0f},
                           {-inf, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    SubbandDenoiser d;
    float stored = -1.0f;
    d.GetStrength(&stored);
    EXPECT_EQ(stored, 0.5f);
    for (const Case& c : kCases) {
        d.SetStrength(c.value);
        d.GetStrength(&stored);
        EXPECT_EQ(stored, c.stored) << "value " << c.value;
        // A NaN afterwards changes nothing.
        d.SetStrength(std::numeric_limits<float>::quiet_NaN());
        d.GetStrength(&stored);
        EXPECT_EQ(stored, c.stored) << "NaN after " << c.value;
    }
}

// Strength 0 must be transparent in every flag combination, through the closed gate, the
// opening, and past 64 and 256 active blocks where the medians take over.
TEST(SubbandSuppression, StrengthZeroPassesSamplesUnchangedInEveryMode) {
    for (int32_t flags : {0, MODE_SMOOTH, MODE_LOW_CUT, MODE_SMOOTH | MODE_LOW_CUT}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        HopDriver hops;
        hops.denoiser.SetModeFlags(flags);
        hops.denoiser.SetStrength(0.0f);
        hops.SetNoiseRms(50.0f);
        for (int32_t h = 0; h < 300; ++h) {
            // Quiet first (gate closed), then loud, with a change of level midway.
            hops.FillNoise(h < 3 ? 0.5f : (h < 150 ? 100.0f : 3000.0f));
            hops.Run();
            ASSERT_EQ(std::memcmp(hops.Output(), hops.input, sizeof(hops.input)), 0) << "hop " << h;
        }
        EXPECT_GT(Access::ActiveBlocks(hops.denoiser), 256);
    }
}

// Below the gate level the threshold stays huge: every gain sits at its minimum, so without
// MODE_LOW_CUT the subband samples become exact zeros, and with it they are scaled by 0.0001.
TEST(SubbandSuppressionGate, NearSilenceKeepsTheGateClosedAndMutes) {
    for (int32_t flags : {MODE_SMOOTH, 0, MODE_SMOOTH | MODE_LOW_CUT}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        HopDriver hops;
        hops.denoiser.SetModeFlags(flags);
        hops.SetNoiseRms(1.0f);
        for (int32_t h = 0; h < 100; ++h) {
            hops.FillNoise(1.0f);
            hops.Run();
            for (int32_t k = 0; k < kSubbandCount; ++k) {
                ASSERT_EQ(Access::Gain(hops.denoiser)[k], 0.0001f) << "hop " << h << " k " << k;
            }
            for (int32_t p = 0; p < kHopLength; ++p) {
                if (flags & MODE_LOW_CUT) {
                    ASSERT_LE(std::fabs(hops.Output()[p]),
                              Stored(0.0001f * std::fabs(hops.input[p])));
                    ASSERT_TRUE(hops.input[p] == 0.0f || hops.Output()[p] != 0.0f);
                } else {
                    ASSERT_EQ(hops.Output()[p], 0.0f) << "hop " << h << " position " << p;
                }
            }
        }
        EXPECT_FALSE(Access::Started(hops.denoiser));
        EXPECT_EQ(Access::ActiveBlocks(hops.denoiser), 0);
    }
}

TEST(SubbandSuppressionGate, OpensOnTheFirstLoudHopWhichIsStillMuted) {
    HopDriver hops;
    hops.SetNoiseRms(100.0f);
    hops.RunNoiseHops(5, 0.5f);
    EXPECT_FALSE(Access::Started(hops.denoiser));
    hops.RunNoiseHops(1, 100.0f);
    EXPECT_TRUE(Access::Started(hops.denoiser));
    EXPECT_EQ(Access::ActiveBlocks(hops.denoiser), 0);
    for (int32_t k = 0; k < kSubbandCount; ++k) EXPECT_EQ(Access::Gain(hops.denoiser)[k], 0.0001f);
    hops.RunNoiseHops(1, 10000.0f);
    EXPECT_EQ(Access::ActiveBlocks(hops.denoiser), 1);
    // A signal far above the noise is no longer muted.
    for (int32_t k = 0; k < kSubbandCount; ++k) EXPECT_GT(Access::Gain(hops.denoiser)[k], 0.1f);
}

// The active-block count must run past 256 (the noise-based levels start above it) and must
// saturate instead of wrapping on a long stream.
TEST(SubbandSuppressionGate, ActiveBlocksCountsPast256AndSaturates) {
    HopDriver hops;
    hops.SetNoiseRms(100.0f);
    hops.RunNoiseHops(301, 100.0f);
    EXPECT_EQ(Access::ActiveBlocks(hops.denoiser), 300);
    Access::ActiveBlocks(hops.denoiser) = INT32_MAX - 1;
    hops.RunNoiseHops(3, 100.0f);
    EXPECT_EQ(Access::ActiveBlocks(hops.denoiser), INT32_MAX);
}

TEST(SubbandSuppressionThreshold, CutoffRangeBeforeAndAfter256ActiveBlocks) {
    HopDriver hops;
    // White noise holds level in every subband, so the cutoff search never matches early
    // and reaches the top subband once it covers all 32.
    hops.SetNoiseRms(5000.0f);
    int32_t largestEarly = 0;
    for (int32_t h = 0; Access::ActiveBlocks(hops.denoiser) < 256; ++h) {
        hops.RunNoiseHops(1, 5000.0f);
        ASSERT_LT(h, 400);
        if (Access::ActiveBlocks(hops.denoiser) < 256) {
            largestEarly = std::max(largestEarly, Access::Cutoff(hops.denoiser));
        }
    }
    EXPECT_EQ(largestEarly, 384);
    // From 256 on the cutoff is the median of the last 256: it follows once more than half of
    // them are 511.
    hops.RunNoiseHops(127, 5000.0f);
    EXPECT_EQ(Access::Cutoff(hops.denoiser), 384);
    hops.RunNoiseHops(2, 5000.0f);
    EXPECT_EQ(Access::Cutoff(hops.denoiser), 511);
}

TEST(SubbandSuppressionThreshold, SilentLevelsGiveTheSmallestCutoffAndAKnownEstimate) {
    SubbandDenoiser d;
    for (int32_t k = 0; k < kSubbandCount; ++k) Access::SignalPower(d)[k] = 1.0f;
    for (int32_t p = 0; p < kHopLength; ++p) Access::BlockSquares(d)[p] = 100.0f;
    EXPECT_EQ(Access::BlockThreshold(d), 999999.0f);  // opens the gate, still muted
    EXPECT_EQ(Access::Cutoff(d), 102);
    // Median amplitude 10 over 102 positions: 2.965358 * 10 * sqrt(2 ln 102).
    EXPECT_NEAR(Access::ThresholdEstimate(d), 90.1873f, 1e-3f);
    EXPECT_TRUE(Access::Started(d));
    EXPECT_NEAR(Access::BlockThreshold(d), 90.1873f, 1e-3f);
}

// After 64 active blocks MODE_SMOOTH takes the median of the last 64 estimates, so a single
// loud hop does not move the threshold; without it the threshold follows every hop.
TEST(SubbandSuppressionThreshold, SmoothModeIgnoresASingleOutlierHop) {
    for (int32_t flags : {MODE_SMOOTH, 0}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        SubbandDenoiser d;
        d.SetModeFlags(flags);
        for (int32_t k = 0; k < kSubbandCount; ++k) Access::SignalPower(d)[k] = 1.0f;
        float threshold = 0.0f;
        for (int32_t h = 0; h < 70; ++h) {
            for (int32_t p = 0; p < kHopLength; ++p) Access::BlockSquares(d)[p] = 100.0f;
            threshold = Access::BlockThreshold(d);
        }
        const float usual = Access::ThresholdEstimate(d);
        EXPECT_EQ(threshold, usual);
        for (int32_t p = 0; p < kHopLength; ++p) Access::BlockSquares(d)[p] = 1.0e6f;
        const float outlier = Access::BlockThreshold(d);
        EXPECT_FLOAT_EQ(Access::ThresholdEstimate(d), 100.0f * usual);
        if (flags & MODE_SMOOTH) {
            EXPECT_EQ(outlier, threshold);
        } else {
            EXPECT_EQ(outlier, Access::ThresholdEstimate(d));
        }
    }
}

// The block threshold keeps its medians incrementally (the estimate history sorted beside its
// ring, the block median started from the last one): over hops of tied, spread and jumping
// squares each hop's estimate and smoothed threshold must be what a fresh selection gives,
// the history's first 64 entries being the zeros it starts with.
TEST(SubbandSuppressionThreshold, MediansMatchAFreshSelectionEveryHop) {
    SubbandDenoiser d;
    for (int32_t k = 0; k < kSubbandCount; ++k) Access::SignalPower(d)[k] = 1.0f;
    std::mt19937 random(19);
    std::uniform_int_distribution<int> tie(0, 6);
    std::uniform_real_distribution<float> spread(0.5f, 2.0f);
    std::vector<float> history(kThresholdHistoryLength, 0.0f);
    constexpr int32_t kCutoff = 102;  // unit powers: the smallest cutoff throughout
    const float factor = std::sqrt(2.0f * std::log(static_cast<float>(kCutoff)));
    for (int32_t h = 0; h < 300; ++h) {
        SCOPED_TRACE(testing::Message() << "hop " << h);
        const float scale = h % 7 == 3 ? 100.0f : 1000.0f + 10.0f * static_cast<float>(h);
        float* squares = Access::BlockSquares(d);
        for (int32_t p = 0; p < kHopLength; ++p) {
            squares[p] = h % 5 == 0 ? scale * static_cast<float>(tie(random))
                                    : scale * spread(random) * spread(random);
        }
        std::vector<float> block(squares, squares + kCutoff);
        std::nth_element(block.begin(), block.begin() + (kCutoff - 1) / 2, block.end());
        const float threshold = Access::BlockThreshold(d);
        ASSERT_EQ(Access::Cutoff(d), kCutoff);
        const float estimate = 2.965358f * std::sqrt(block[(kCutoff - 1) / 2]) * factor;
        const float kept = Access::ThresholdEstimate(d);
        EXPECT_TRUE(pelvar_test::SameFloats(&kept, &estimate, 1));
        history[h % kThresholdHistoryLength] = Access::ThresholdEstimate(d);
        if (h > 0 && Access::ActiveBlocks(d) > kThresholdHistoryLength) {
            std::vector<float> window = history;
            std::nth_element(window.begin(), window.begin() + (kThresholdHistoryLength - 1) / 2,
                             window.end());
            EXPECT_EQ(threshold, window[(kThresholdHistoryLength - 1) / 2]);
        }
    }
}

// A gain may fall by at most 0.85 per hop in subband 0 and 0.6175 in subband 31, whatever the
// threshold says; here the closed gate asks for the minimum at every hop.
TEST(SubbandSuppressionGains, ReleaseLimitsTheFallPerHop) {
    for (int32_t flags : {0, MODE_SMOOTH}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        HopDriver hops;
        hops.denoiser.SetModeFlags(flags);
        hops.SetNoiseRms(1.0f);
        hops.denoiser.SetStrength(0.0f);
        hops.RunNoiseHops(1, 1.0f);
        EXPECT_EQ(Access::RawGain(hops.denoiser)[0], 1.0f);
        hops.denoiser.SetStrength(1.0f);
        double expected0 = 1.0, expected31 = 1.0;
        for (int32_t h = 0; h < 40; ++h) {
            hops.RunNoiseHops(1, 1.0f);
            expected0 = std::max(expected0 * 0.85, 0.0001);
            expected31 = std::max(expected31 * 0.6175, 0.0001);
            EXPECT_NEAR(Access::RawGain(hops.denoiser)[0], expected0, expected0 * 1e-5) << h;
            EXPECT_NEAR(Access::RawGain(hops.denoiser)[31], expected31, expected31 * 1e-5) << h;
        }
        // Rising has no limit: back from the minimum to 1 in a single hop.
        ASSERT_EQ(Access::RawGain(hops.denoiser)[31], 0.0001f);
        hops.denoiser.SetStrength(0.0f);
        hops.RunNoiseHops(1, 1.0f);
        for (int32_t k = 0; k < kSubbandCount; ++k) EXPECT_EQ(Access::Gain(hops.denoiser)[k], 1.0f);
    }
}

// 1-2-1 smoothing: a subband whose own and neighbours' raw gains are minimal is muted to exact
// zeros; a neighbour of a subband held up by its release floor gets a quarter of it.
TEST(SubbandSuppressionGains, NeighbourSmoothingMutesOnlyWhereAllThreeAreMinimal) {
    for (int32_t flags : {MODE_SMOOTH, 0}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        HopDriver hops;
        hops.denoiser.SetModeFlags(flags);
        hops.SetNoiseRms(1.0f);
        constexpr int32_t kHeld = 27;
        Access::ReleaseFloor(hops.denoiser)[kHeld] = 1.0f;
        hops.FillNoise(1.0f);
        hops.Run();
        const float* gain = Access::Gain(hops.denoiser);
        for (int32_t k = 0; k < kSubbandCount; ++k) {
            const int32_t distance = std::abs(k - kHeld);
            float factor = 0.0f;  // muted
            if (flags & MODE_SMOOTH) {
                if (distance == 0) factor = 0.5f + 0.25f * 0.0002f;
                if (distance == 1) factor = 0.25f * 1.0001f + 0.5f * 0.0001f;
            } else if (distance == 0) {
                factor = 1.0f;
            }
            EXPECT_NEAR(gain[k], factor > 0.0f ? factor : 0.0001f, 1e-6f) << "k " << k;
            for (int32_t p = SubbandBegin(hops.denoiser, k);
                 p < Access::SubbandEnd(hops.denoiser)[k]; ++p) {
                if (factor == 0.0f) {
                    ASSERT_EQ(hops.Output()[p], 0.0f) << "k " << k;
                } else if (factor == 1.0f) {
                    ASSERT_EQ(hops.Output()[p], hops.input[p]) << "k " << k;
                } else {
                    ASSERT_EQ(hops.Output()[p], Stored(hops.input[p] * gain[k])) << "k " << k;
                }
            }
        }
    }
}

// MODE_LOW_CUT cuts subbands 0..5 by -48, -32, -24, -16, -9.6 and -4.8 dB at full strength
// on top of the gain, scaled in dB by the strength; the other subbands get the gain alone.
TEST(SubbandSuppressionGains, LowCutAttenuatesTheSixLowestSubbands) {
    const float kCutDb[6] = {-48.0f, -32.0f, -24.0f, -16.0f, -9.6f, -4.8f};
    for (float strength : {1.0f, 0.5f, 0.25f}) {
        SCOPED_TRACE(testing::Message() << "strength " << strength);
        HopDriver hops;
        hops.denoiser.SetModeFlags(MODE_SMOOTH | MODE_LOW_CUT);
        hops.denoiser.SetStrength(strength);
        hops.SetNoiseRms(100.0f);
        hops.RunNoiseHops(3, 1000.0f);
        const float* gain = Access::Gain(hops.denoiser);
        for (int32_t k = 0; k < kSubbandCount; ++k) {
            const double cut = k < 6 ? std::pow(10.0, strength * kCutDb[k] / 20.0) : 1.0;
            for (int32_t p = SubbandBegin(hops.denoiser, k);
                 p < Access::SubbandEnd(hops.denoiser)[k]; ++p) {
                const double expected = static_cast<double>(hops.input[p]) * gain[k] * cut;
                ASSERT_NEAR(hops.Output()[p], expected, 2e-6 * std::fabs(expected) + 1e-30)
                    << "k " << k;
            }
        }
    }
}

// The whole denoiser, tree included: digital silence from construction on stays closed and
// comes out as exact zeros.
TEST(SubbandDenoiserStream, DigitalSilenceStaysMutedAndClosed) {
    auto d = std::make_unique<SubbandDenoiser>();
    std::vector<float> ring(4 * kHopLength, 0.0f), noise(kHopLength, 0.0f);
    std::vector<float> out(kHopLength, 1.0f);
    for (int32_t h = 0; h < 50; ++h) {
        d->TakeNoiseSpectrum(noise.data());
        d->FeedInput(ring.data(), kHopLength, (h % 4) * kHopLength,
                     static_cast<int32_t>(ring.size()));
        d->SuppressBlock();
        d->ProduceOutput(out.data());
        for (int32_t i = 0; i < kHopLength; ++i) ASSERT_EQ(out[i], 0.0f) << "hop " << h;
    }
    EXPECT_FALSE(Access::Started(*d));
    EXPECT_EQ(Access::ActiveBlocks(*d), 0);
}

}  // namespace
}  // namespace pelvar
