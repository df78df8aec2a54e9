// At strength 0 the engine returns its input delayed by exactly 674 pairs, whatever the mode and
// however the host cuts the stream into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/HostDriver.h"

namespace {

using pelvar_test::HostDriver;

constexpr int64_t kDelayPairs = 674;

struct Match {
    double gain;     // least-squares gain of the returned stream against the delayed input
    double errorDb;  // what that gain leaves unexplained, relative to the input's energy
};

// Compares the pairs returned from `first` on with the input delayed by `delay`, skipping
// `skip` pairs; `inputStart` is the signal index of the first pair delivered after `first`'s
// Init or Reset.
Match Compare(const std::vector<int16_t>& out, int64_t delay, int64_t skip, int64_t first = 0,
              int64_t inputStart = 0) {
    double cross = 0.0, signal = 0.0, returned = 0.0;
    const int64_t pairs = static_cast<int64_t>(out.size() / 2);
    for (int64_t j = first + skip; j < pairs; ++j) {
        for (int c = 0; c < 2; ++c) {
            const double want = HostDriver::SignalSample(inputStart + (j - first) - delay, c);
            const double got = out[2 * j + c];
            cross += got * want;
            signal += want * want;
            returned += got * got;
        }
    }
    const double gain = cross / signal;
    const double residual = returned - 2.0 * gain * cross + gain * gain * signal;
    return {gain, 10.0 * std::log10(residual / signal + 1e-30)};
}

struct Blocks {
    const char* name;
    std::vector<int32_t> sizes;  // repeated until the stream is long enough
};

TEST(EngineDelay, StrengthZeroReturnsTheInputDelayedBy674Pairs) {
    std::mt19937 random(20261222);
    std::vector<int32_t> randomSizes;
    for (int i = 0; i < 64; ++i) randomSizes.push_back(1 + static_cast<int32_t>(random() % 3000));
    const Blocks blockCases[] = {
        {"1", {1}},
        {"7", {7}},
        {"512", {512}},
        {"4096", {4096}},
        {"random (seed 20261222)", randomSizes},
    };
    constexpr int64_t kStreamPairs = 40000;
    for (int32_t rate : {44100, 48000}) {
        for (int32_t mode : {0, 1, 2, 4}) {
            std::vector<int16_t> reference;
            for (const Blocks& blocks : blockCases) {
                SCOPED_TRACE(::testing::Message()
                             << rate << " Hz, mode " << mode << ", blocks " << blocks.name);
                HostDriver host(rate, 0.0f);
                ASSERT_EQ(host.InitStatus(), 0);
                host.Engine()->SetMode(mode);
                for (size_t i = 0; host.PushedPairs() < kStreamPairs; ++i) {
                    host.Push(blocks.sizes[i % blocks.sizes.size()]);
                }
                // Nothing lost or invented: all but the framing and the reserve comes back.
                ASSERT_GT(host.ReturnedPairs(), kStreamPairs - 4096 - 3000);
                // The first pairs come from the denoisers' zero-filled start; skip their ramp.
                // Measured: gain 0.977 (the filter bank's own), -53 dB left at 674 pairs, about
                // -4 dB one pair either side.
                const Match at = Compare(host.Output(), kDelayPairs, 2 * kDelayPairs);
                EXPECT_NEAR(at.gain, 1.0, 0.05);
                EXPECT_LT(at.errorDb, -45.0);
                EXPECT_GT(Compare(host.Output(), kDelayPairs - 1, 2 * kDelayPairs).errorDb, -10.0);
                EXPECT_GT(Compare(host.Output(), kDelayPairs + 1, 2 * kDelayPairs).errorDb, -10.0);
                // Block sizes change nothing at all: every stream is the same, pair for pair.
                if (reference.empty()) {
                    reference = host.Output();
                } else {
                    const size_t common = std::min(reference.size(), host.Output().size());
                    for (size_t i = 0; i < common; ++i) {
                        ASSERT_EQ(host.Output()[i], reference[i]) << "pair " << i / 2;
                    }
                }
            }
        }
    }
}

// After a Reset the count starts again: the j-th pair returned after it is the j - 674th pair
// delivered after it.
TEST(EngineDelay, CountsFromTheLastReset) {
    HostDriver host(48000, 0.0f);
    for (int i = 0; i < 40; ++i) host.Push(700);
    const int64_t returnedBefore = host.ReturnedPairs();
    const int64_t pushedBefore = host.PushedPairs();
    host.Engine()->Reset();
    for (int i = 0; i < 60; ++i) host.Push(700);
    const Match at =
        Compare(host.Output(), kDelayPairs, kDelayPairs + 100, returnedBefore, pushedBefore);
    EXPECT_NEAR(at.gain, 1.0, 0.05);
    EXPECT_LT(at.errorDb, -45.0);
}

}  // namespace
