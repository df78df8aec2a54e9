#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "filterbank/QmfNode.h"
#include "support/KernelForms.h"

namespace pelvar {
namespace {

constexpr int32_t kRootBlock = 512;
constexpr int32_t kHalf = kRootBlock / 2;

// An analysis root splitting into two leaves. Offsets can shift the root's read position and
// give the children different pre-filled delays, to exercise the wrapping and buffered paths.
struct AnalysisStage {
    explicit AnalysisStage(int32_t taps, int32_t readOffset = 0, int32_t highDelay = 0)
        : root(taps), low(32), high(32) {
        root.Split(&low, &high);
        high.SetDelay(highDelay);
        std::vector<float> skip(readOffset, 0.0f);
        root.Write(skip.data(), readOffset);
        root.Read(skip.data(), readOffset);
        delayToSkip = highDelay;
    }
    // Runs one block; returns the low and the high band (the pre-filled zeros skipped once).
    void Run(const float* block, std::vector<float>* lowOut, std::vector<float>* highOut,
             const KernelTable& kernels = ChosenKernels()) {
        for (FilterNode* node : {static_cast<FilterNode*>(&root), static_cast<FilterNode*>(&low),
                                 static_cast<FilterNode*>(&high)}) {
            node->SetKernels(kernels);
        }
        root.Write(block, kRootBlock);
        EXPECT_TRUE(root.ProcessBlock());
        lowOut->resize(kHalf);
        highOut->resize(kHalf);
        low.Read(lowOut->data(), kHalf);
        if (delayToSkip > 0) {
            std::vector<float> zeros(delayToSkip);
            high.Read(zeros.data(), delayToSkip);
            delayToSkip = 0;
        }
        high.Read(highOut->data(), kHalf);
    }
    QmfAnalysisNode root;
    QmfAnalysisNode low;
    QmfAnalysisNode high;
    int32_t delayToSkip = 0;
};

// A synthesis root merging two leaves into its own ring.
struct SynthesisStage {
    explicit SynthesisStage(int32_t taps, int32_t writeOffset = 0) : root(taps), low(32), high(32) {
        root.Split(&low, &high);
        root.SetDelay(writeOffset);
        delayToSkip = writeOffset;
    }
    void Run(const float* lowIn, const float* highIn, std::vector<float>* out,
             const KernelTable& kernels = ChosenKernels()) {
        for (FilterNode* node : {static_cast<FilterNode*>(&root), static_cast<FilterNode*>(&low),
                                 static_cast<FilterNode*>(&high)}) {
            node->SetKernels(kernels);
        }
        low.Write(lowIn, kHalf);
        high.Write(highIn, kHalf);
        EXPECT_TRUE(root.ProcessBlock());
        if (delayToSkip > 0) {
            std::vector<float> zeros(delayToSkip);
            root.Read(zeros.data(), delayToSkip);
            delayToSkip = 0;
        }
        out->resize(kRootBlock);
        root.Read(out->data(), kRootBlock);
    }
    QmfSynthesisNode root;
    QmfSynthesisNode low;
    QmfSynthesisNode high;
    int32_t delayToSkip = 0;
};

// Analysis node feeding a synthesis node of the same length directly.
std::vector<float> PairResponse(int32_t taps, const std::vector<float>& input) {
    AnalysisStage analysis(taps);
    SynthesisStage synthesis(taps);
    std::vector<float> output;
    std::vector<float> low, high, block;
    for (size_t start = 0; start + kRootBlock <= input.size(); start += kRootBlock) {
        analysis.Run(input.data() + start, &low, &high);
        synthesis.Run(low.data(), high.data(), &block);
        output.insert(output.end(), block.begin(), block.end());
    }
    return output;
}

float MaxAbsDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

TEST(QmfPair, ImpulseResponseIsSymmetricCentredAtTapsMinusTwo) {
    for (int32_t taps : {32, 64}) {
        for (int32_t position : {700, 701}) {
            SCOPED_TRACE(testing::Message() << taps << " taps, impulse at " << position);
            std::vector<float> input(4 * kRootBlock, 0.0f);
            input[position] = 1.0f;
            const std::vector<float> out = PairResponse(taps, input);
            const int32_t centre = position + taps - 2;
            // Non-zero only an even number of samples 0 .. 2T - 4 after the impulse.
            for (int32_t i = 0; i < static_cast<int32_t>(out.size()); ++i) {
                const int32_t lag = i - position;
                if (lag < 0 || lag > 2 * taps - 4 || lag % 2 != 0) {
                    ASSERT_EQ(out[i], 0.0f) << "lag " << lag;
                }
            }
            EXPECT_NEAR(out[centre], 0.994f, 0.001f);
            for (int32_t k = 1; k <= taps - 2; ++k)
                EXPECT_NEAR(out[centre - k], out[centre + k], 1e-6f) << "offset " << k;
            for (int32_t i = 0; i < static_cast<int32_t>(out.size()); ++i)
                if (i != centre) {
                    ASSERT_LT(std::fabs(out[i]), 0.1f * out[centre]) << i;
                }
        }
    }
}

TEST(QmfPair, ReconstructsNoiseWithGainAndDelay) {
    // 2 x (1.41 x 0.49998)^2 passband gain; flat within a few thousandths of a dB.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
    std::vector<float> input(16 * kRootBlock);
    for (float& x : input) x = uniform(random);
    for (int32_t taps : {32, 64}) {
        SCOPED_TRACE(testing::Message() << taps << " taps");
        const std::vector<float> out = PairResponse(taps, input);
        const int32_t delay = taps - 2;
        double error = 0.0, signal = 0.0;
        for (size_t i = 2 * kRootBlock; i < out.size(); ++i) {
            const double expected = 0.99404 * input[i - delay];
            error += (out[i] - expected) * (out[i] - expected);
            signal += expected * expected;
        }
        EXPECT_LT(10.0 * std::log10(error / signal), -50.0);
    }
}

TEST(QmfAnalysisNode, ConstantInputGoesToTheLowBandOnly) {
    struct ConstantCase {
        int32_t taps;
        float tapSum;  // of the unscaled prototype; the node scales it by 1.41
    };
    for (const ConstantCase c : {ConstantCase{32, 0.99996f}, ConstantCase{64, 0.99997f}}) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps");
        AnalysisStage stage(c.taps);
        std::vector<float> block(kRootBlock, 1000.0f), low, high;
        stage.Run(block.data(), &low, &high);
        for (int32_t i = c.taps / 2; i < kHalf; ++i) {
            ASSERT_NEAR(low[i], 1000.0f * 1.41f * c.tapSum, 0.02f) << i;
            ASSERT_NEAR(high[i], 0.0f, 0.01f) << i;
        }
    }
}

TEST(QmfAnalysisNode, ChildlessNodeRefusesAndLeavesItsRingAlone) {
    QmfAnalysisNode host(32), node(64), other(32);
    host.Split(&node, &other);
    std::vector<float> block(256, 2.0f);
    node.Write(block.data(), 256);
    EXPECT_FALSE(node.ProcessBlock());
    EXPECT_EQ(node.Ring().ReadIndex(), 0);
    EXPECT_EQ(node.HistoryPos(), 0);
    QmfSynthesisNode lonely(32);
    EXPECT_FALSE(lonely.ProcessBlock());
}

// Each vector form against the scalar kernels over a long stream. The offsets make one block in
// 32 straddle the end of the ring, so the vector run switches to the scalar form there; the
// unequal child delays send the outputs through the block buffer instead of in place.
struct TwinCase {
    const char* id;
    int32_t taps, offset, highDelay;
};
constexpr TwinCase kTwinCases[] = {
    {"Taps32InPlace", 32, 0, 0},
    {"Taps64InPlace", 64, 0, 0},
    {"Taps32WrappingBlocks", 32, 6, 0},
    {"Taps64WrappingBlocksBuffered", 64, 6, 5},
};

void PrintTo(const TwinCase& c, std::ostream* out) {
    *out << c.id;
}

// One form plan and one case each.
class QmfTwins : public testing::TestWithParam<std::tuple<pelvar_test::FormPlan, TwinCase>> {
protected:
    void SetUp() override {
        if (!pelvar_test::PlanAvailable(Form())) GTEST_SKIP() << Form().name << ": not here";
    }
    const pelvar_test::FormPlan& Form() const { return std::get<0>(GetParam()); }
    const TwinCase& Case() const { return std::get<1>(GetParam()); }
};

TEST_P(QmfTwins, AnalysisMatchesScalar) {
    const pelvar_test::FormPlan& form = Form();
    const TwinCase& c = Case();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-32768.0f, 32767.0f);
    AnalysisStage vector(c.taps, c.offset, c.highDelay);
    AnalysisStage scalar(c.taps, c.offset, c.highDelay);
    std::vector<float> block(kRootBlock), vLow, vHigh, sLow, sHigh;
    for (int32_t n = 0; n < 70; ++n) {
        for (float& x : block) x = uniform(random);
        vector.Run(block.data(), &vLow, &vHigh, pelvar_test::TableForBlock(form, n));
        scalar.Run(block.data(), &sLow, &sHigh, pelvar_test::ScalarKernels());
        ASSERT_EQ(vector.root.Ring().ReadIndex(), scalar.root.Ring().ReadIndex()) << n;
        ASSERT_EQ(vector.high.Ring().WriteIndex(), scalar.high.Ring().WriteIndex()) << n;
        ASSERT_EQ(vector.root.HistoryPos(), scalar.root.HistoryPos()) << n;
        ASSERT_TRUE(std::equal(vector.root.History(), vector.root.History() + c.taps,
                               scalar.root.History()))
            << n;
        // Sums of T products of samples up to 2^15: a few units of single-precision rounding at
        // that scale.
        ASSERT_LT(MaxAbsDifference(vLow, sLow), 0.05f) << n;
        ASSERT_LT(MaxAbsDifference(vHigh, sHigh), 0.05f) << n;
    }
}

TEST_P(QmfTwins, SynthesisMatchesScalar) {
    const pelvar_test::FormPlan& form = Form();
    const TwinCase& c = Case();
    std::mt19937 random(13);
    std::uniform_real_distribution<float> uniform(-32768.0f, 32767.0f);
    SynthesisStage vector(c.taps, c.offset);
    SynthesisStage scalar(c.taps, c.offset);
    if (c.highDelay > 0) {
        // Unequal read positions in the children force the buffered reads.
        vector.high.SetDelay(c.highDelay);
        scalar.high.SetDelay(c.highDelay);
    }
    std::vector<float> low(kHalf), high(kHalf), vOut, sOut;
    for (int32_t n = 0; n < 70; ++n) {
        for (float& x : low) x = uniform(random);
        for (float& x : high) x = uniform(random);
        vector.Run(low.data(), high.data(), &vOut, pelvar_test::TableForBlock(form, n));
        scalar.Run(low.data(), high.data(), &sOut, pelvar_test::ScalarKernels());
        ASSERT_EQ(vector.root.Ring().WriteIndex(), scalar.root.Ring().WriteIndex()) << n;
        ASSERT_EQ(vector.high.Ring().ReadIndex(), scalar.high.Ring().ReadIndex()) << n;
        ASSERT_EQ(vector.root.HistoryPos(), scalar.root.HistoryPos()) << n;
        ASSERT_TRUE(std::equal(vector.root.History(), vector.root.History() + c.taps,
                               scalar.root.History()))
            << n;
        ASSERT_LT(MaxAbsDifference(vOut, sOut), 0.05f) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, QmfTwins,
                         testing::Combine(testing::ValuesIn(pelvar_test::kVectorPlans),
                                          testing::ValuesIn(kTwinCases)),
                         [](const testing::TestParamInfo<QmfTwins::ParamType>& info) {
                             return std::string(std::get<0>(info.param).id) + "_" +
                                    std::get<1>(info.param).id;
                         });

// The block kernels themselves at pair counts the nodes never use (tails shorter than a
// vector, odd counts, more than the vector scratch takes), at the edges of the vector forms'
// passes (16, 32, 64 pairs) and from every history position: the same history and position
// as the scalar kernel, the outputs to rounding.
// A history aligned as the nodes hold theirs (the SSE kernels load it with aligned loads).
struct alignas(32) History {
    float values[kMaxQmfTaps] = {};
};

TEST(QmfKernels, EveryFormMatchesScalarAtAnyPairCount) {
    constexpr int32_t kPairCounts[] = {1, 3, 4, 7, 16, 17, 32, 33, 64, 100, 256, 257, 300};
    std::mt19937 random(19);
    std::uniform_real_distribution<float> uniform(-32768.0f, 32767.0f);
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t taps : {kShortQmfTaps, kLongQmfTaps}) {
            QmfAnalysisNode prototype(taps);  // its coefficient layout
            const float* h = prototype.Coefficients();
            for (int32_t pairs : kPairCounts) {
                for (int32_t startPos = 0; startPos < taps; startPos += 10) {
                    SCOPED_TRACE(testing::Message() << form->name << ", " << taps << " taps, "
                                                    << pairs << " pairs, from " << startPos);
                    const int32_t pos = startPos & ~1;
                    std::vector<float> input(2 * pairs);
                    for (float& x : input) x = uniform(random);
                    History history;
                    for (int32_t i = 0; i < taps; ++i) history.values[i] = uniform(random);
                    History aHistory = history, sHistory = history;
                    int32_t aPos = pos, sPos = pos;
                    std::vector<float> aLow(pairs), aHigh(pairs), sLow(pairs), sHigh(pairs);
                    form->qmfAnalyze(h, aHistory.values, &aPos, taps, input.data(), pairs,
                                     aLow.data(), aHigh.data());
                    QmfAnalyzeScalar(h, sHistory.values, &sPos, taps, input.data(), pairs,
                                     sLow.data(), sHigh.data());
                    EXPECT_EQ(aPos, sPos);
                    EXPECT_TRUE(
                        std::equal(aHistory.values, aHistory.values + taps, sHistory.values));
                    EXPECT_LT(MaxAbsDifference(aLow, sLow), 0.05f);
                    EXPECT_LT(MaxAbsDifference(aHigh, sHigh), 0.05f);

                    // The synthesis kernel `synthesize` against the scalar one from the same
                    // history: the outputs' largest difference.
                    const auto synthesisDifference = [&](decltype(form->qmfSynthesize) synthesize,
                                                         bool exact) {
                        std::vector<float> vOut(2 * pairs), sOut(2 * pairs);
                        History vHistory = history, rHistory = history;
                        int32_t vPos = pos, rPos = pos;
                        synthesize(h, vHistory.values, &vPos, taps, input.data(),
                                   input.data() + pairs, pairs, vOut.data());
                        QmfSynthesizeScalar(h, rHistory.values, &rPos, taps, input.data(),
                                            input.data() + pairs, pairs, sOut.data());
                        EXPECT_EQ(vPos, rPos);
                        EXPECT_TRUE(
                            std::equal(vHistory.values, vHistory.values + taps, rHistory.values));
                        if (exact) {
                            EXPECT_EQ(vOut, sOut);
                        }
                        return MaxAbsDifference(vOut, sOut);
                    };
                    EXPECT_LT(synthesisDifference(form->qmfSynthesize, false), 0.05f);
                    // The scalar form's values, to the bit, in every form.
                    synthesisDifference(form->qmfSynthesizeScalarValues, true);
                }
            }
        }
    }
}

// Equal to the bit (zeros' signs included), not only as numbers.
bool SameBits(const float* a, const float* b, int32_t count) {
    return std::memcmp(a, b, static_cast<size_t>(count) * sizeof(float)) == 0;
}

// The AVX-512 kernels must give the AVX2+FMA kernels' values to the bit (the engine's output
// does not depend on which of the two a processor runs): the tree's blocks (16 to 256 pairs
// with a straight history, which take the 512-bit passes, in every combination of their runs
// of 128, 64, 32 and 16 pairs), and counts and history positions that leave those passes to
// the AVX2+FMA kernel.
TEST(QmfKernels, Avx512MatchesAvx2FmaBitForBit) {
    const KernelTable* wide = KernelsFor(KernelForm::kAvx512);
    const KernelTable* avx2 = KernelsFor(KernelForm::kAvx2Fma);
    if (wide == nullptr || avx2 == nullptr) {
        GTEST_SKIP() << "this build or processor has no AVX-512 form";
    }
    constexpr int32_t kPairCounts[] = {1,   7,   15,  16,  17,  31,  32,  48,  64,  80,  96,
                                       112, 128, 144, 160, 176, 192, 208, 224, 240, 256, 257};
    std::mt19937 random(23);
    std::uniform_real_distribution<float> uniform(-32768.0f, 32767.0f);
    for (int32_t taps : {kShortQmfTaps, kLongQmfTaps}) {
        QmfAnalysisNode prototype(taps);
        const float* h = prototype.Coefficients();
        for (int32_t pairs : kPairCounts) {
            for (int32_t pos = 0; pos < taps; pos += 2) {
                SCOPED_TRACE(testing::Message()
                             << taps << " taps, " << pairs << " pairs, from " << pos);
                std::vector<float> input(2 * pairs);
                for (float& x : input) x = uniform(random);
                History history;
                for (int32_t i = 0; i < taps; ++i) history.values[i] = uniform(random);

                History wHistory = history, aHistory = history;
                int32_t wPos = pos, aPos = pos;
                std::vector<float> wLow(pairs), wHigh(pairs), aLow(pairs), aHigh(pairs);
                wide->qmfAnalyze(h, wHistory.values, &wPos, taps, input.data(), pairs, wLow.data(),
                                 wHigh.data());
                avx2->qmfAnalyze(h, aHistory.values, &aPos, taps, input.data(), pairs, aLow.data(),
                                 aHigh.data());
                EXPECT_EQ(wPos, aPos);
                EXPECT_TRUE(SameBits(wHistory.values, aHistory.values, taps));
                EXPECT_TRUE(SameBits(wLow.data(), aLow.data(), pairs));
                EXPECT_TRUE(SameBits(wHigh.data(), aHigh.data(), pairs));

                std::vector<float> wOut(2 * pairs), aOut(2 * pairs);
                wHistory = history;
                aHistory = history;
                wPos = aPos = pos;
                wide->qmfSynthesize(h, wHistory.values, &wPos, taps, input.data(),
                                    input.data() + pairs, pairs, wOut.data());
                avx2->qmfSynthesize(h, aHistory.values, &aPos, taps, input.data(),
                                    input.data() + pairs, pairs, aOut.data());
                EXPECT_EQ(wPos, aPos);
                EXPECT_TRUE(SameBits(wHistory.values, aHistory.values, taps));
                EXPECT_TRUE(SameBits(wOut.data(), aOut.data(), 2 * pairs));
            }
        }
    }
}

TEST(QmfAnalysisNode, BufferedAndInPlaceWritesGiveTheSameBands) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    AnalysisStage inPlace(32, 0, 0);
    AnalysisStage buffered(32, 0, 9);
    std::vector<float> block(kRootBlock), aLow, aHigh, bLow, bHigh;
    for (int32_t n = 0; n < 4; ++n) {
        for (float& x : block) x = uniform(random);
        inPlace.Run(block.data(), &aLow, &aHigh);
        buffered.Run(block.data(), &bLow, &bHigh);
        EXPECT_EQ(aLow, bLow);
        EXPECT_EQ(aHigh, bHigh);
    }
}

}  // namespace
}  // namespace pelvar
