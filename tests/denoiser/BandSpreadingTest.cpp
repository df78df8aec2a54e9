// The band spreading of every kernel form against the scalar one, to the bit: typical powers
// over a wide range, and the edge values (floors, zeros, an infinite power) whose products the
// vector form must keep out of the subbands they do not reach; and the signal spread alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "denoiser/BandSpreading.h"
#include "support/KernelForms.h"
#include "support/SameFloats.h"

namespace pelvar {
namespace {

TEST(BandSpreading, EveryFormMatchesScalarBitForBit) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> exponent(0.0f, 12.0f);
    float weights[kSpreadingWeights];
    float floor[kSubbandCount];
    for (float& w : weights) w = std::pow(10.0f, -exponent(random) / 4.0f);
    for (float& f : floor) f = std::pow(10.0f, -exponent(random) / 10.0f);
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << form->name << ", trial " << trial);
            float signal[kSubbandCount];
            float noise[kSubbandCount];
            for (int32_t k = 0; k < kSubbandCount; ++k) {
                signal[k] = std::pow(10.0f, exponent(random));
                noise[k] = std::pow(10.0f, exponent(random));
            }
            if (trial == 1) {
                for (int32_t k = 0; k < kSubbandCount; ++k) signal[k] = 1.0f, noise[k] = 0.0f;
            }
            if (trial == 2) noise[20] = std::numeric_limits<float>::infinity();
            float vSignal[kSubbandCount], vNoise[kSubbandCount];
            float sSignal[kSubbandCount], sNoise[kSubbandCount];
            form->spreadBands(weights, floor, signal, noise, vSignal, vNoise);
            SpreadBandsScalar(weights, floor, signal, noise, sSignal, sNoise);
            EXPECT_TRUE(pelvar_test::SameFloats(vSignal, sSignal, kSubbandCount));
            EXPECT_TRUE(pelvar_test::SameFloats(vNoise, sNoise, kSubbandCount));
            // The signal alone: the same sums, the noise left as it was.
            float aloneSignal[kSubbandCount];
            form->spreadBands(weights, floor, signal, nullptr, aloneSignal, vNoise);
            EXPECT_TRUE(pelvar_test::SameFloats(aloneSignal, sSignal, kSubbandCount));
            EXPECT_TRUE(pelvar_test::SameFloats(vNoise, sNoise, kSubbandCount));
            if (trial == 2) {
                // Subbands 15 and above take subband 20; those below stay finite.
                EXPECT_TRUE(std::isinf(vNoise[15]));
                EXPECT_TRUE(std::isfinite(vNoise[14]));
            }
        }
    }
}

}  // namespace
}  // namespace pelvar
