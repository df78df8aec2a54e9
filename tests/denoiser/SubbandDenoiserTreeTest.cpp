// The filter-bank tree of the denoiser with every subband passed through unchanged: the
// structure the suppression relies on, and the reconstruction a listener hears at strength 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "denoiser/SubbandDenoiser.h"
#include "filterbank/MdctNode.h"
#include "filterbank/QmfNode.h"
#include "support/AllocationCounter.h"
#include "support/KernelForms.h"
#include "tests/denoiser/SubbandDenoiserTestAccess.h"

namespace pelvar {
namespace {

using Access = SubbandDenoiserTestAccess;

constexpr int32_t kTreeDelay = kFilterBankDelay;  // 1186, FeedInput to ProduceOutput, every subband

// Runs `input` (a whole number of hops) through the tree with unit gains.
std::vector<float> RunTree(SubbandDenoiser& d, const std::vector<float>& input,
                           double* energy = nullptr) {
    // Only whole hops are processed, so samples left over after the last full hop would stay zero
    // here.
    std::vector<float> output(input.size());
    for (size_t start = 0; start + kHopLength <= input.size(); start += kHopLength) {
        // The whole input stands in for a ring as long as itself, with start as the read position,
        // so these reads never wrap.
        d.FeedInput(input.data(), kHopLength, static_cast<int32_t>(start),
                    static_cast<int32_t>(input.size()));
        // The order is fixed: FeedInput fills the analysis leaves, this step moves their blocks to
        // the synthesis leaves, and ProduceOutput then builds the hop from them. Energies add up
        // over all hops, so the caller has to zero the array first.
        Access::PassSubbands(d, energy);
        d.ProduceOutput(output.data() + start);
    }
    return output;
}

TEST(SubbandDenoiserTree, SubbandLayoutAndBlockLengths) {
    // The two node families number their ids separately, so ids such as 15, 16, 18 and 21 occur
    // twice. The index decides which family is meant: the first 20 entries are MDCT nodes, the
    // rest QMF nodes. M17 is absent because it is an inner node, not a leaf.
    const SubbandDenoiser d;
    // Leaf ids in ascending frequency and their tables: MDCT bins, then QMF leaves.
    const int32_t kLeafIds[kSubbandCount] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                             12, 13, 14, 15, 16, 18, 19, 20, 21, 21, 22,
                                             23, 24, 15, 16, 17, 18, 9,  10, 11, 12};
    int32_t end = 0;
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        SCOPED_TRACE(testing::Message() << "subband " << k);
        const bool isBin = k < 20;
        const FilterNode* a = Access::AnalysisLeaf(d, k);
        const FilterNode* s = Access::SynthesisLeaf(d, k);
        EXPECT_EQ(a,
                  isBin ? Access::Mdct(d, false, kLeafIds[k]) : Access::Qmf(d, false, kLeafIds[k]));
        EXPECT_EQ(s,
                  isBin ? Access::Mdct(d, true, kLeafIds[k]) : Access::Qmf(d, true, kLeafIds[k]));
        EXPECT_EQ(a->Id(), kLeafIds[k]);
        EXPECT_EQ(a->BlockLength(), s->BlockLength());
        // The widths add up to one hop: 16 * 2 + 4 * 8 + 4 * 16 + 4 * 32 + 4 * 64 = 512. Subband
        // 16, for example, covers samples 32 to 39, so its end is 40.
        end += k < 16 ? 2 : k < 20 ? 8 : k < 24 ? 16 : k < 28 ? 32 : 64;
        EXPECT_EQ(Access::SubbandEnd(d)[k], end);
        // A leaf's block must fill exactly its subband's span between two ends; otherwise samples
        // laid out one subband after another would run into the neighbouring subband.
        EXPECT_EQ(a->BlockLength(), end - (k == 0 ? 0 : Access::SubbandEnd(d)[k - 1]));
    }
    EXPECT_EQ(Access::SubbandEnd(d)[kSubbandCount - 1], kHopLength);
    EXPECT_EQ(Access::Mdct(d, false, 0)->Level(), 4);
    // For the leaves the level matches the block length: 512 / 2^8 = 2 samples for M1 and 512 /
    // 2^6 = 8 for M18.
    EXPECT_EQ(Access::Mdct(d, false, 1)->Level(), 8);
    EXPECT_EQ(Access::Mdct(d, true, 18)->Level(), 6);
    EXPECT_FALSE(Access::Mdct(d, false, 0)->IsInverted());
    EXPECT_TRUE(Access::Mdct(d, true, 17)->IsInverted());
}

TEST(SubbandDenoiserTree, BalancingDelaysAreTheSameInBothTrees) {
    const SubbandDenoiser d;
    for (bool synthesis : {false, true}) {
        SCOPED_TRACE(synthesis ? "synthesis" : "analysis");
        for (int32_t n = 0; n < 25; ++n) {
            // Each delay makes up the difference between two branches whose path delays the next
            // test lists: Q2 has 45 + 236 = 281 like Q1, Q4 has 45 + 80 = 125 like Q3, and Q6 has
            // 45 + 2 = 47 like Q5. M17 follows the same rule below, with 2 + 6 = 8 like M0.
            const int32_t expected = n == 2 ? 236 : n == 4 ? 80 : n == 6 ? 2 : 0;
            EXPECT_EQ(Access::Qmf(d, synthesis, n)->Delay(), expected) << "Q" << n;
            EXPECT_EQ(Access::Qmf(d, synthesis, n)->Id(), n);
        }
        for (int32_t n = 0; n < 22; ++n)
            EXPECT_EQ(Access::Mdct(d, synthesis, n)->Delay(), n == 17 ? 6 : 0) << "M" << n;
        // The largest delay is far inside its ring.
        EXPECT_LT(236 + 256, Access::Qmf(d, synthesis, 2)->Ring().Capacity());
    }
}

TEST(SubbandDenoiserTree, PathDelaysOfTheSubtrees) {
    struct PathCase {
        bool isMdct;
        int32_t id, expected;
    };
    // These are the delays below each node, without the node's own balancing delay: Q2 counts 45
    // here although its Delay() is 236. The long branch fits a doubling at each step up, as in 2 *
    // 125 + 31 = 281 and 2 * 281 + 31 = 593. A changed filter length therefore shifts the values
    // of all nodes above it.
    constexpr PathCase kPaths[] = {
        {true, 0, 8},    {true, 17, 2},   {false, 5, 47},  {false, 19, 15}, {false, 20, 15},
        {false, 6, 45},  {false, 3, 125}, {false, 13, 15}, {false, 14, 15}, {false, 4, 45},
        {false, 1, 281}, {false, 7, 15},  {false, 8, 15},  {false, 2, 45},  {false, 0, 593},
    };
    for (bool synthesis : {false, true}) {
        for (const PathCase& c : kPaths) {
            SubbandDenoiser d;
            FilterNode* node =
                c.isMdct ? Access::Mdct(d, synthesis, c.id) : Access::Qmf(d, synthesis, c.id);
            EXPECT_EQ(Access::PathDelay(d, node, synthesis), c.expected)
                << (c.isMdct ? "M" : "Q") << c.id << (synthesis ? " synthesis" : " analysis");
        }
    }
    // Analysis and synthesis contribute 593 samples each, which gives the 1186 that the other
    // tests use to align output with input.
    EXPECT_EQ(2 * 593, kTreeDelay);
}

TEST(SubbandDenoiserTree, SineAtASubbandCentreIsStrongestInThatSubband) {
    const SubbandDenoiser probe;
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        SCOPED_TRACE(testing::Message() << "subband " << k);
        const int32_t start = k == 0 ? 0 : Access::SubbandEnd(probe)[k - 1];
        // The 512 positions of a hop span 0 to 0.5 cycles per sample, so edge e lies at e / 1024
        // and the centre is the mean of both edges. Subband 16, from 32 to 40, gets 0.5 * 72 /
        // 1024 = 0.0352.
        const double cyclesPerSample = 0.5 * (start + Access::SubbandEnd(probe)[k]) / 1024.0;
        std::vector<float> input(10 * kHopLength);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(10000.0 * std::sin(2.0 * M_PI * cyclesPerSample * i));
        SubbandDenoiser d;
        // Four hops are 2048 samples, more than the tree's delay, so the onset of the sine, which
        // spreads over many subbands, is left out of the energies. The same denoiser then
        // continues the sine without a phase jump.
        std::vector<float> warmUp(input.begin(), input.begin() + 4 * kHopLength);
        RunTree(d, warmUp);
        double energy[kSubbandCount] = {};
        RunTree(d, std::vector<float>(input.begin() + 4 * kHopLength, input.end()), energy);
        const int32_t strongest =
            static_cast<int32_t>(std::max_element(energy, energy + kSubbandCount) - energy);
        EXPECT_EQ(strongest, k);
    }
}

TEST(SubbandDenoiserTree, ImpulsesComeOutExactly1186SamplesLater) {
    // The positions cover the first two samples, the last sample of a hop, the middle of the
    // second hop and the start of the fourth. The latest peak, at 1537 + 1186 = 2723, still fits
    // into the 3072 samples of output.
    for (int32_t position : {0, 1, 511, 700, 1537}) {
        SCOPED_TRACE(testing::Message() << "impulse at " << position);
        SubbandDenoiser d;
        std::vector<float> input(6 * kHopLength, 0.0f);
        input[position] = 10000.0f;
        const std::vector<float> output = RunTree(d, input);
        // Comparing magnitudes finds the peak even if its sign is flipped, and the signed check of
        // its value below then fails.
        const auto peak = std::max_element(output.begin(), output.end(), [](float a, float b) {
            return std::fabs(a) < std::fabs(b);
        });
        EXPECT_EQ(peak - output.begin(), position + kTreeDelay);
        // Gain of the path through four QMF pairs of 0.994 each (and the MDCT stage).
        EXPECT_NEAR(*peak, 9786.0f, 60.0f);
        // Nearly linear-phase: the response is concentrated at its centre.
        for (size_t i = 0; i < output.size(); ++i) {
            if (static_cast<int32_t>(i) != position + kTreeDelay) {
                ASSERT_LT(std::fabs(output[i]), 0.1f * *peak) << i;
            }
        }
    }
}

// Gain and reconstruction error of the whole tree on white noise and on a tone mixture
// sampled at each stream rate, compared with the input 1186 samples earlier.
struct Reconstruction {
    double gain;           // output RMS over input RMS
    double errorDb;        // error below the signal, output against the delayed input
    double scaledErrorDb;  // the same after removing the overall gain
};

Reconstruction Measure(const std::vector<float>& input, const std::vector<float>& output) {
    // Starting at 2048 also keeps the index i - kTreeDelay from going below zero, which would wrap
    // around in size_t; the smallest one is 862. The input needs some energy in the compared
    // range, since in2 is a divisor.
    const size_t first = 4 * kHopLength;  // past the start-up transient
    double in2 = 0.0, out2 = 0.0, cross = 0.0;
    for (size_t i = first; i < output.size(); ++i) {
        const double x = input[i - kTreeDelay];
        in2 += x * x;
        out2 += static_cast<double>(output[i]) * output[i];
        cross += x * output[i];
    }
    // This is the least-squares gain, the factor on the delayed input that leaves the smallest
    // squared error. What remains after it cannot be explained by a plain level change.
    const double fit = cross / in2;
    double error = 0.0, scaledError = 0.0;
    for (size_t i = first; i < output.size(); ++i) {
        const double x = input[i - kTreeDelay];
        // This error includes the gain loss. For white noise, a gain of 0.97864 alone leaves 20 *
        // log10(0.02136) = -33.4 dB; together with the -47.66 dB that remain after scaling, this
        // gives the measured -33.25 dB.
        error += (output[i] - x) * (output[i] - x);
        scaledError += (output[i] - fit * x) * (output[i] - fit * x);
    }
    return {std::sqrt(out2 / in2), 10.0 * std::log10(error / in2),
            10.0 * std::log10(scaledError / in2)};
}

// The fixed seed repeats the same noise on every run, and rounding gives whole numbers like those
// of 16-bit samples.
std::vector<float> WhiteNoise(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-8000.0f, 8000.0f);
    std::vector<float> x(count);
    for (float& v : x) v = std::round(uniform(random));
    return x;
}

std::vector<float> ToneMixture(size_t count, double rateHz) {
    const double tonesHz[] = {50.0, 220.0, 440.0, 1000.0, 2500.0, 6000.0, 12000.0, 18000.0};
    std::vector<float> x(count);
    for (size_t i = 0; i < count; ++i) {
        double v = 0.0;
        // Adding f as a phase in radians keeps the tones from all starting at zero together. Eight
        // tones of 2000 reach at most 16000, which stays within the 16-bit range.
        for (double f : tonesHz) v += 2000.0 * std::sin(2.0 * M_PI * f * i / rateHz + f);
        x[i] = static_cast<float>(std::round(v));
    }
    return x;
}

TEST(SubbandDenoiserTree, ReconstructsNoiseAndTonesWithFixedGainAndDelay) {
    struct SignalCase {
        const char* name;
        std::vector<float> input;
        double minGain, maxGain, maxErrorDb, maxScaledErrorDb;
    };
    // Measure skips the first 4 of these 64 hops, so the figures rest on 60 hops, or 30720
    // samples.
    const size_t count = 64 * kHopLength;
    // Measured: white noise gain 0.97864, error -33.25 dB, -47.66 dB after removing the gain;
    // tones at 44100 Hz 0.97798, -33.09 dB, -52.44 dB; at 48000 Hz 0.97745, -32.89 dB,
    // -53.07 dB. The error is mostly the gain (four QMF pairs of 0.994 on every path); what
    // remains is passband ripple near the band crossovers.
    SignalCase cases[] = {
        {"white noise", WhiteNoise(count, 21), 0.976, 0.981, -32.5, -46.5},
        {"tones at 44100 Hz", ToneMixture(count, 44100.0), 0.975, 0.981, -32.5, -51.0},
        {"tones at 48000 Hz", ToneMixture(count, 48000.0), 0.975, 0.981, -32.5, -51.0},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SubbandDenoiser d;
        const Reconstruction r = Measure(c.input, RunTree(d, c.input));
        std::printf("%-18s gain %.5f (%.3f dB), error %.2f dB, after gain %.2f dB\n", c.name,
                    r.gain, 20.0 * std::log10(r.gain), r.errorDb, r.scaledErrorDb);
        EXPECT_GT(r.gain, c.minGain);
        EXPECT_LT(r.gain, c.maxGain);
        // Errors are in dB relative to the signal, so a more negative value is better and the
        // limit is an upper bound.
        EXPECT_LT(r.errorDb, c.maxErrorDb);
        EXPECT_LT(r.scaledErrorDb, c.maxScaledErrorDb);
    }
}

TEST(SubbandDenoiserTree, WrappingInputRingGivesTheSameOutput) {
    // The same stream taken from a ring of 1000 samples (most hops wrap) and from one array.
    const std::vector<float> input = WhiteNoise(12 * kHopLength, 5);
    SubbandDenoiser linear;
    const std::vector<float> expected = RunTree(linear, input);

    SubbandDenoiser wrapped;
    // As 1000 is no multiple of 512, the read position moves on: 0, 512, 24, 536 and so forth. The
    // second hop takes 488 samples from the ring's end and 24 from its start.
    constexpr int32_t kRingSize = 1000;
    std::vector<float> ring(kRingSize);
    std::vector<float> output(input.size());
    int32_t readPos = 0;
    for (size_t start = 0; start < input.size(); start += kHopLength) {
        // Only the hop about to be read is written; the rest of the ring holds older samples, so a
        // read outside the hop would change the output.
        for (int32_t i = 0; i < kHopLength; ++i) ring[(readPos + i) % kRingSize] = input[start + i];
        wrapped.FeedInput(ring.data(), kHopLength, readPos, kRingSize);
        Access::PassSubbands(wrapped);
        wrapped.ProduceOutput(output.data() + start);
        readPos = (readPos + kHopLength) % kRingSize;
    }
    // Equality is exact because both runs do the same arithmetic on the same samples; only where
    // they are fetched from differs.
    EXPECT_EQ(output, expected);
}

TEST(SubbandDenoiserTree, ScalarKernelsGiveTheSameOutputToRounding) {
    const std::vector<float> input = WhiteNoise(40 * kHopLength, 8);
    SubbandDenoiser vector(ChosenKernels());
    const std::vector<float> vectorOut = RunTree(vector, input);
    SubbandDenoiser scalar(pelvar_test::ScalarKernels());
    const std::vector<float> scalarOut = RunTree(scalar, input);
    // The scalar output is also checked against the input, since two kernel sets could agree with
    // each other and still both reconstruct badly.
    const Reconstruction r = Measure(input, scalarOut);
    EXPECT_LT(r.errorDb, -30.0);
    float worst = 0.0f;
    for (size_t i = 0; i < input.size(); ++i)
        worst = std::max(worst, std::fabs(vectorOut[i] - scalarOut[i]));
    std::printf("largest difference between vector and scalar kernels: %g (input peak 8000)\n",
                worst);
    // Rounding of single-precision sums at 16-bit scale, far below one integer step.
    EXPECT_LT(worst, 0.05f);
}

TEST(SubbandDenoiserTree, HopsAllocateNothing) {
    SubbandDenoiser d;
    const std::vector<float> input = WhiteNoise(2 * kHopLength, 2);
    std::vector<float> output(kHopLength);
    // One full hop runs before the count is taken, so that allocations made only on first use do
    // not count. The vectors are created before it for the same reason.
    d.FeedInput(input.data(), kHopLength, 0, kHopLength);
    Access::PassSubbands(d);
    d.ProduceOutput(output.data());
    const long before = pelvar_test::AllocationCount();
    for (int32_t hop = 0; hop < 400; ++hop) {
        // Steps of 300 in a ring of 1024 give both plain and wrapping reads: position 300 ends at
        // 812, while 600 runs past the end. The jumps in the signal do not matter, as only
        // allocations are checked.
        d.FeedInput(input.data(), kHopLength, (hop * 300) % (2 * kHopLength), 2 * kHopLength);
        Access::PassSubbands(d);
        d.ProduceOutput(output.data());
    }
    EXPECT_EQ(pelvar_test::AllocationCount(), before);
}

}  // namespace
}  // namespace pelvar
