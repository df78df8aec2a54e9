// The priming of the plugins' output queue is the smallest that never runs dry: the engine's
// worst block sequence empties it exactly, and no other sequence takes it below zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "plugins/common/AlignedDenoiser.h"

namespace {

using pelvar_plugins::AlignedDenoiser;

struct DenoiserDeleter {
    void operator()(AlignedDenoiser* d) const { AlignedDenoiser::Destroy(d); }
};
using DenoiserPtr = std::unique_ptr<AlignedDenoiser, DenoiserDeleter>;

// Runs silence through in blocks of the given sizes; returns the fewest frames left queued
// after any run.
int32_t LowestQueue(AlignedDenoiser& denoiser, const std::vector<uint32_t>& blocks) {
    std::vector<float> in(20000, 0.0f), out(20000);
    int32_t lowest = denoiser.QueuedFrames();
    for (uint32_t n : blocks) {
        denoiser.Run(in.data(), in.data(), out.data(), out.data(), n);
        lowest = std::min(lowest, denoiser.QueuedFrames());
    }
    return lowest;
}

TEST(AlignedDenoiser, WorstBlockSequenceEmptiesThePrimedQueueExactly) {
    DenoiserPtr denoiser(AlignedDenoiser::Create(48000));
    ASSERT_TRUE(denoiser);
    EXPECT_EQ(denoiser->QueuedFrames(), AlignedDenoiser::kPrimingFrames);
    // 2560 pairs leave the engine exactly 512 queued; 511 more complete no hop.
    EXPECT_EQ(LowestQueue(*denoiser, {2560, 511}), 0);
    EXPECT_EQ(denoiser->UnderrunFrames(), 0);

    // One-frame blocks reach the same shortfall by another road: the engine then holds more
    // than its reserve only just after each hop.
    DenoiserPtr single(AlignedDenoiser::Create(44100));
    ASSERT_TRUE(single);
    EXPECT_EQ(LowestQueue(*single, std::vector<uint32_t>(5000, 1)), 0);
    EXPECT_EQ(single->UnderrunFrames(), 0);
}

TEST(AlignedDenoiser, QueueNeverRunsDryForRandomBlockSequences) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Small blocks, large blocks, and mixtures, up to the largest single engine chunk.
        const uint32_t largest = seed % 2 ? 8192 : 700;
        std::uniform_int_distribution<uint32_t> size(1, largest);
        std::vector<uint32_t> blocks(seed % 2 ? 60 : 600);
        for (uint32_t& b : blocks) b = size(random);
        DenoiserPtr denoiser(AlignedDenoiser::Create(44100));
        ASSERT_TRUE(denoiser);
        LowestQueue(*denoiser, blocks);
        EXPECT_EQ(denoiser->UnderrunFrames(), 0);
    }
}

}  // namespace
