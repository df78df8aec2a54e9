// The subband squares, sums and scaling of every kernel form against the scalar one, to the
// bit: on the tree's layout, which the vector forms are written for, and on another one, where
// they must hand over to the scalar form; gains at the edges of the rule (1, the mute gain,
// just above it) and samples of both signs, zeros of both signs and a wide range of sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "denoiser/SubbandKernels.h"
#include "support/KernelForms.h"
#include "support/SameFloats.h"

namespace pelvar {
namespace {

constexpr float kMute = 0.0001f;

std::vector<std::vector<int32_t>> Layouts() {
    std::vector<int32_t> tree(kTreeLayout.end, kTreeLayout.end + kSubbandCount);
    std::vector<int32_t> even(kSubbandCount);
    for (int32_t k = 0; k < kSubbandCount; ++k) even[k] = (k + 1) * kHopLength / kSubbandCount;
    return {tree, even};
}

std::vector<float> Samples(std::mt19937& random) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 16);
    std::vector<float> samples(kHopLength);
    for (int32_t p = 0; p < kHopLength; ++p) {
        samples[p] = p % 37 == 0   ? 0.0f
                     : p % 41 == 0 ? -0.0f
                                   : std::ldexp(uniform(random), exponent(random));
    }
    return samples;
}

TEST(SubbandKernels, SquareSumsOfEveryFormMatchScalarBitForBit) {
    std::mt19937 random(31);
    for (const std::vector<int32_t>& layout : Layouts()) {
        for (const KernelTable* form : pelvar_test::AvailableForms()) {
            for (int32_t trial = 0; trial < 10; ++trial) {
                SCOPED_TRACE(testing::Message() << form->name << ", trial " << trial);
                const std::vector<float> values = Samples(random);
                float squares[kHopLength], sums[kSubbandCount];
                float wantSquares[kHopLength], wantSums[kSubbandCount];
                form->subbandSquareSums(values.data(), layout.data(), squares, sums);
                SquareSumsScalar(values.data(), layout.data(), wantSquares, wantSums);
                EXPECT_TRUE(pelvar_test::SameFloats(squares, wantSquares, kHopLength));
                EXPECT_TRUE(pelvar_test::SameFloats(sums, wantSums, kSubbandCount));
                // The sums alone.
                form->subbandSquareSums(values.data(), layout.data(), nullptr, sums);
                SquareSumsScalar(values.data(), layout.data(), nullptr, wantSums);
                EXPECT_TRUE(pelvar_test::SameFloats(sums, wantSums, kSubbandCount));
            }
        }
    }
}

TEST(SubbandKernels, ScalingOfEveryFormMatchesScalarBitForBit) {
    std::mt19937 random(37);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const float lowCut[kLowCutSubbands] = {0.001f, 0.01f, 0.03f, 0.1f, 0.3f, 0.7f};
    for (const std::vector<int32_t>& layout : Layouts()) {
        for (const KernelTable* form : pelvar_test::AvailableForms()) {
            for (int32_t trial = 0; trial < 10; ++trial) {
                SCOPED_TRACE(testing::Message() << form->name << ", trial " << trial);
                const std::vector<float> samples = Samples(random);
                float gain[kSubbandCount];
                for (int32_t k = 0; k < kSubbandCount; ++k) {
                    const int32_t kind = (k + trial) % 5;
                    gain[k] = kind == 0   ? 1.0f
                              : kind == 1 ? kMute
                              : kind == 2 ? std::nextafter(kMute, 1.0f)
                                          : uniform(random);
                }
                for (const float* cut : {static_cast<const float*>(nullptr), lowCut}) {
                    std::vector<float> got = samples;
                    std::vector<float> want = samples;
                    form->scaleSubbands(got.data(), layout.data(), gain, cut, kMute);
                    ScaleBandsScalar(want.data(), layout.data(), gain, cut, kMute);
                    EXPECT_TRUE(pelvar_test::SameFloats(got.data(), want.data(), kHopLength))
                        << (cut != nullptr ? "with" : "without") << " the low cut";
                }
            }
        }
    }
}

// Every branch of the rule: gains above 1 (a negative weight), below the smallest amplitude
// (a huge threshold), in between, and release floors above and below the new gain; emphasis
// and threshold products that a fused multiply-add would round differently.
TEST(SubbandKernels, GainRuleOfEveryFormMatchesScalarBitForBit) {
    std::mt19937 random(41);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << form->name << ", trial " << trial);
            float weight[kSubbandCount], depth[kSubbandCount], power[kSubbandCount];
            float factor[kSubbandCount], floor[kSubbandCount];
            for (int32_t j = 0; j < kSubbandCount; ++j) {
                weight[j] = (j + trial) % 7 == 0 ? -0.5f : 0.1f + 0.9f * uniform(random);
                depth[j] = uniform(random);
                power[j] = std::pow(10.0f, 8.0f * uniform(random));
                factor[j] = 0.6f + 0.25f * uniform(random);
                floor[j] = (j + trial) % 3 == 0 ? uniform(random) : 0.0f;
            }
            const GainRuleParameters rule = {uniform(random),
                                             uniform(random),
                                             0.4f * uniform(random),
                                             trial % 5 == 0 ? 1.0e6f : 300.0f * uniform(random),
                                             0.01f,
                                             0.0001f};
            float raw[kSubbandCount], wantRaw[kSubbandCount];
            float release[kSubbandCount], wantRelease[kSubbandCount];
            std::memcpy(release, floor, sizeof floor);
            std::memcpy(wantRelease, floor, sizeof floor);
            form->gainRule(weight, depth, power, factor, rule, raw, release);
            GainRuleScalar(weight, depth, power, factor, rule, wantRaw, wantRelease);
            EXPECT_TRUE(pelvar_test::SameFloats(raw, wantRaw, kSubbandCount));
            EXPECT_TRUE(pelvar_test::SameFloats(release, wantRelease, kSubbandCount));
        }
    }
}

}  // namespace
}  // namespace pelvar
