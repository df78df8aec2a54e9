#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "denoiser/LowerMedian.h"
#include "support/KernelForms.h"

namespace pelvar {
namespace {

// The sizes the block threshold uses (64-entry estimate history, 256-entry cutoff history, up
// to 511 block positions) and the smallest ones, where an off-by-one shows first.
TEST(LowerMedian, ReturnsTheElementOfRankHalfNMinusOneRoundedDown) {
    struct Case {
        int32_t n;
        int32_t rankFromOne;  // counted from the smallest
    };
    constexpr Case kCases[] = {{1, 1},   {2, 1},    {3, 2},     {4, 2},
                               {64, 32}, {102, 51}, {256, 128}, {511, 256}};
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << " seed " << seed);
            std::vector<float> values(c.n);
            for (int32_t i = 0; i < c.n; ++i) values[i] = static_cast<float>(i + 1);
            std::shuffle(values.begin(), values.end(), random);
            EXPECT_EQ(LowerMedian(values.data(), c.n, ChosenKernels()),
                      static_cast<float>(c.rankFromOne));
        }
    }
}

TEST(LowerMedian, HandlesRepeatedValuesLikeASort) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 4);  // many ties, as in the cutoff history
    for (int32_t n : {64, 255, 256}) {
        std::vector<float> values(n);
        for (float& v : values) v = static_cast<float>(102 + 64 * pick(random));
        std::vector<float> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(LowerMedian(values.data(), n, ChosenKernels()), sorted[(n - 1) / 2]) << "n " << n;
    }
}

// Against a sort, over values of both signs, zeros of both signs, ties, magnitudes from tiny
// to huge, and lengths on both sides of the branch-free selection's ranges (16 or 65 to 512).
// Runs `check` in every form this machine has: the partition step has an AVX2 twin, and
// every form must pick the same element.
template <typename Check>
void WithEveryForm(Check check) {
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        SCOPED_TRACE(form->name);
        check(*form);
    }
}

TEST(LowerMedian, AgreesWithASortOnMixedValues) {
    WithEveryForm([](const KernelTable& kernels) {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::uniform_int_distribution<int> exponent(-40, 40);
        std::uniform_int_distribution<int> kind(0, 9);
        for (int32_t n : {1, 2, 5, 15, 16, 17, 64, 65, 66, 255, 256, 300, 511, 512, 513, 700}) {
            for (int32_t trial = 0; trial < 20; ++trial) {
                std::vector<float> values(n);
                for (float& v : values) {
                    const int k = kind(random);
                    v = k == 0   ? 0.0f
                        : k == 1 ? -0.0f
                        : k == 2 ? 3.5f
                                 : std::ldexp(uniform(random), exponent(random));
                }
                std::vector<float> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(LowerMedian(values.data(), n, kernels), sorted[(n - 1) / 2])
                    << "n " << n << " trial " << trial;
            }
        }
    });
}

// Orders that defeat a median-of-three pivot (sorted, reversed, organ pipe, all equal) still
// give the element of the right rank, including after the round limit hands over.
TEST(LowerMedian, AdversarialOrders) {
    WithEveryForm([](const KernelTable& kernels) {
        for (int32_t n : {16, 65, 256, 511}) {
            std::vector<std::vector<float>> orders(4, std::vector<float>(n));
            for (int32_t i = 0; i < n; ++i) {
                orders[0][i] = static_cast<float>(i);
                orders[1][i] = static_cast<float>(n - i);
                orders[2][i] = static_cast<float>(i < n / 2 ? i : n - i);
                orders[3][i] = 42.0f;
            }
            for (std::vector<float>& values : orders) {
                std::vector<float> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(LowerMedian(values.data(), n, kernels), sorted[(n - 1) / 2]) << "n " << n;
            }
        }
    });
}

// The hinted selection gives the same element whatever the hint: the median
// itself, near it, an element far away, beyond every value, and hints it must ignore; and it
// leaves its input as it was.
TEST(LowerMedian, NearAHintGivesTheSameElementAndLeavesTheValues) {
    WithEveryForm([](const KernelTable& kernels) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
        std::uniform_int_distribution<int> kind(0, 9);
        for (int32_t n : {1, 15, 16, 64, 65, 102, 300, 511, 512, 513}) {
            std::vector<float> values(n);
            for (float& v : values) {
                const int k = kind(random);
                v = k == 0 ? 0.0f : k == 1 ? -0.0f : k == 2 ? 9.0f : 100.0f * uniform(random);
            }
            const std::vector<float> original = values;
            std::vector<float> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            const float median = sorted[(n - 1) / 2];
            const float hints[] = {
                median, median * 1.05f, median * 0.7f, sorted[0], sorted[n - 1], 1.0e30f,
                9.0f,   0.0f,           -3.0f,         NAN,       INFINITY,      1.0e-41f};
            std::vector<float> scratch(n);
            for (float hint : hints) {
                SCOPED_TRACE(testing::Message() << "n " << n << " hint " << hint);
                const float found =
                    LowerMedianNear(values.data(), n, hint, scratch.data(), kernels);
                EXPECT_EQ(found, median);
                EXPECT_EQ(values, original);
            }
        }
    });
}

// The bracket step of every form against the scalar one: the same values kept, in the same
// order, and the same count below, for bounds inside, around and outside the values, bounds
// that are values themselves (both included), NaN bounds, and lengths around whole vectors.
TEST(LowerMedian, BracketStepOfEveryFormMatchesScalar) {
    WithEveryForm([](const KernelTable& kernels) {
        std::mt19937 random(13);
        std::uniform_int_distribution<int> pick(0, 40);
        for (int32_t n : {1, 7, 8, 9, 64, 101, 511, 512}) {
            std::vector<float> values(n);
            for (float& v : values) v = static_cast<float>(pick(random)) * 0.25f;
            const float bounds[][2] = {{2.0f, 5.0f}, {-1.0f, 20.0f}, {6.0f, 6.0f}, {30.0f, 40.0f},
                                       {5.0f, 2.0f}, {-NAN, NAN},    {NAN, 4.0f}};
            for (const auto& b : bounds) {
                SCOPED_TRACE(testing::Message() << "n " << n << " bounds " << b[0] << " " << b[1]);
                std::vector<float> kept(n + 8), want(n + 8);
                int32_t below = -1, wantBelow = -2;
                const int32_t count =
                    kernels.medianBracket(values.data(), n, b[0], b[1], kept.data(), &below);
                const int32_t wantCount =
                    BracketScalar(values.data(), n, b[0], b[1], want.data(), &wantBelow);
                ASSERT_EQ(count, wantCount);
                EXPECT_EQ(below, wantBelow);
                EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + count, want.begin()));
            }
        }
    });
}

}  // namespace
}  // namespace pelvar
