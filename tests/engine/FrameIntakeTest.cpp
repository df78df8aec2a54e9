// The engine's intake in every kernel form against the scalar one, to the bit: input pairs into
// frames and rings for runs of every length up to a few vectors (the tails run the scalar
// form) with the extreme samples, and the windowing with its level on frames spread over many
// binades, where the order of the level's double sums decides its last bits, one frame at a
// time and both channels' in one pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analyzer/FrameMeasures.h"
#include "engine/FrameIntake.h"
#include "support/KernelForms.h"
#include "support/SameFloats.h"

namespace pelvar {
namespace {

TEST(FrameIntake, DeinterleaveOfEveryFormMatchesScalar) {
    std::mt19937 random(41);
    std::uniform_int_distribution<int32_t> sample(-32768, 32767);
    const std::vector<int16_t> edges = {0, -1, 1, 32767, -32768, -32767, 256, -256};
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t count = 0; count <= 40; ++count) {
            SCOPED_TRACE(testing::Message() << form->name << ", " << count << " pairs");
            std::vector<int16_t> source(2 * count);
            for (size_t i = 0; i < source.size(); ++i) {
                source[i] = i < edges.size() ? edges[i] : static_cast<int16_t>(sample(random));
            }
            // Four outputs each, one slot past the run that neither form may touch.
            std::vector<std::vector<float>> vector(4, std::vector<float>(count + 1, 7.0f));
            std::vector<std::vector<float>> scalar = vector;
            form->deinterleavePcm16(source.data(), count, vector[0].data(), vector[1].data(),
                                    vector[2].data(), vector[3].data());
            DeinterleavePcm16Scalar(source.data(), count, scalar[0].data(), scalar[1].data(),
                                    scalar[2].data(), scalar[3].data());
            EXPECT_EQ(vector, scalar);
            for (int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(scalar[0][i], source[2 * i]);
                ASSERT_EQ(scalar[3][i], source[2 * i + 1]);
            }
        }
    }
}

TEST(FrameIntake, WindowOfEveryFormMatchesScalarBitForBit) {
    std::mt19937 random(43);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> exponent(-20.0f, 20.0f);
    std::vector<float> window(kFrameLength);
    for (float& w : window) w = std::fabs(normal(random));
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t trial = 0; trial < 8; ++trial) {
            SCOPED_TRACE(testing::Message() << form->name << ", trial " << trial);
            std::vector<float> older(kHopLength), newer(kHopLength);
            for (float& v : older) v = normal(random) * std::exp2(exponent(random));
            for (float& v : newer) v = normal(random) * std::exp2(exponent(random));
            std::vector<float> vWindowed(kFrameLength), sWindowed(kFrameLength);
            const float vLevel =
                form->windowFrame(older.data(), newer.data(), window.data(), vWindowed.data());
            const float sLevel =
                WindowFrameScalar(older.data(), newer.data(), window.data(), sWindowed.data());
            EXPECT_TRUE(pelvar_test::SameFloats(vWindowed.data(), sWindowed.data(), kFrameLength));
            EXPECT_TRUE(pelvar_test::SameFloats(&vLevel, &sLevel, 1));
            // The scalar form is the windowing the analyzer's level pass reads.
            const float products[2] = {older[3] * window[3], newer[3] * window[kHopLength + 3]};
            const float windowed[2] = {sWindowed[3], sWindowed[kHopLength + 3]};
            EXPECT_TRUE(pelvar_test::SameFloats(windowed, products, 2));
            const float level = MeanAbsLevel(sWindowed.data());
            EXPECT_TRUE(pelvar_test::SameFloats(&level, &sLevel, 1));
            // Both channels in one pass: each as the one-frame scalar form windows it, this
            // trial's frame beside one of another trial's halves.
            std::vector<float> otherOlder(newer.rbegin(), newer.rend());
            std::vector<float> pairWindowed(2 * kFrameLength), otherWindowed(kFrameLength);
            const float* olderHalves[2] = {older.data(), otherOlder.data()};
            const float* newerHalves[2] = {newer.data(), older.data()};
            float* pairOut[2] = {pairWindowed.data(), pairWindowed.data() + kFrameLength};
            float pairLevels[2];
            form->windowFrames(olderHalves, newerHalves, window.data(), pairOut, pairLevels);
            const float otherLevel = WindowFrameScalar(otherOlder.data(), older.data(),
                                                       window.data(), otherWindowed.data());
            EXPECT_TRUE(pelvar_test::SameFloats(pairOut[0], sWindowed.data(), kFrameLength));
            EXPECT_TRUE(pelvar_test::SameFloats(pairOut[1], otherWindowed.data(), kFrameLength));
            const float levels[2] = {sLevel, otherLevel};
            EXPECT_TRUE(pelvar_test::SameFloats(pairLevels, levels, 2));
        }
    }
}

}  // namespace
}  // namespace pelvar
