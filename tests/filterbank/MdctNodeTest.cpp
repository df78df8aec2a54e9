/*
 * Streams blocks through an MDCT analysis node, its bin nodes and a synthesis node, and checks
 * reconstruction, bin routing, ring positions and overlaps; the window, the Bessel function and
 * the transform kernel are also tested directly. The stream tests share a harness that builds the
 * small tree and moves one block through it per call. Both MDCT nodes carry an overlap from block
 * to block, so two pairs can be compared only when they have been given the same blocks in the
 * same order. The reference is the scalar table or the same form working frame by frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "filterbank/BesselI0.h"
#include "filterbank/KbdWindow.h"
#include "filterbank/MdctNode.h"
#include "filterbank/QmfNode.h"
#include "support/KernelForms.h"
#include "support/SameFloats.h"

namespace pelvar {
namespace {

// An analysis and a synthesis MDCT node of N bins, each hung below a QMF host so that it has
// storage (level 1, blocks of 256), with their bin nodes attached. A skew pre-fills the first
// bin of each side with that many zeros, which puts its ring out of step with the others.
struct MdctPair {
    MdctPair(int32_t bins, bool isInverted, int32_t skew = 0)
        : hostA(32), hostS(32), otherA(32), otherS(32), analysis(bins), synthesis(bins) {
        // The hosts are split first, since this gives the MDCT nodes the level and block length
        // from which those of the bins follow.
        hostA.Split(&analysis, &otherA);
        hostS.Split(&synthesis, &otherS);
        for (int32_t j = 0; j < bins; ++j) {
            // The vectors own the bin nodes and the MDCT nodes receive plain pointers. These stay
            // valid while the vectors grow, because the nodes themselves are on the heap.
            analysisBins.push_back(std::make_unique<MdctAnalysisNode>(0));
            synthesisBins.push_back(std::make_unique<MdctSynthesisNode>(0));
            analysis.SetBin(j, analysisBins.back().get());
            synthesis.SetBin(j, synthesisBins.back().get());
        }
        // A skewed pair no longer reproduces its input: bin 0 falls behind by the skew in the
        // analysis ring and again in the synthesis ring, six values in all for a skew of 3. It is
        // fit only for comparison with another pair of the same skew.
        analysisBins[0]->SetDelay(skew);
        synthesisBins[0]->SetDelay(skew);
        // Both sides get the same inversion, so the synthesis takes the coefficients back from the
        // mirrored bins the analysis put them in.
        analysis.AttachBins(isInverted ? 1 : 0);
        synthesis.AttachBins(isInverted ? 1 : 0);
    }
    int32_t Block() const { return analysis.BlockLength(); }
    // One block through analysis, bins copied unchanged, synthesis.
    std::vector<float> Run(const std::vector<float>& block,
                           const KernelTable& kernels = ChosenKernels()) {
        // The table is set anew for each block, which lets a stream change form between blocks.
        // The hosts are left out because nothing is written to them or processed in them here.
        for (FilterNode* node :
             {static_cast<FilterNode*>(&analysis), static_cast<FilterNode*>(&synthesis)}) {
            node->SetKernels(kernels);
        }
        for (auto& bin : analysisBins) bin->SetKernels(kernels);
        for (auto& bin : synthesisBins) bin->SetKernels(kernels);
        analysis.Write(block.data(), Block());
        analysis.ProcessTree();
        std::vector<float> values;
        // A block of 256 leaves 256 / N values in a bin, 64 for four bins, and the synthesis needs
        // that many in its own bins to produce a full block.
        for (size_t j = 0; j < analysisBins.size(); ++j) {
            values.resize(analysisBins[j]->BlockLength());
            analysisBins[j]->Read(values.data(), static_cast<int32_t>(values.size()));
            synthesisBins[j]->Write(values.data(), static_cast<int32_t>(values.size()));
        }
        synthesis.ProcessTree();
        std::vector<float> out(Block());
        synthesis.Read(out.data(), Block());
        return out;
    }
    // The nodes refer to one another by address, so a pair has to stay where it was constructed.
    QmfAnalysisNode hostA;
    QmfSynthesisNode hostS;
    QmfAnalysisNode otherA;
    QmfSynthesisNode otherS;
    MdctAnalysisNode analysis;
    MdctSynthesisNode synthesis;
    std::vector<std::unique_ptr<MdctAnalysisNode>> analysisBins;
    std::vector<std::unique_ptr<MdctSynthesisNode>> synthesisBins;
};

TEST(MdctNode, BinNodesRunAtOneNthOfTheRate) {
    for (int32_t bins : {4, 16}) {
        MdctPair pair(bins, false);
        EXPECT_EQ(pair.analysis.BinCount(), bins);
        for (const auto& bin : pair.analysisBins) {
            // N bins lie log2(N) levels below their MDCT node. For 4 bins that is level 3, where a
            // block is 512 / 8 = 64 samples; for 16 bins it is level 5, with 512 / 32 = 16.
            EXPECT_EQ(bin->Level(), 1 + (bins == 16 ? 4 : 2));
            EXPECT_EQ(bin->BlockLength(), 256 / bins);
            EXPECT_EQ(bin->Ring().Capacity(), 32 * 256 / bins);
            EXPECT_EQ(bin->Parent(), &pair.analysis);
        }
        // One block: blockLength / N frames, one value per frame into every bin.
        pair.analysis.Write(std::vector<float>(256, 1.0f).data(), 256);
        pair.analysis.ProcessTree();
        for (const auto& bin : pair.analysisBins) EXPECT_EQ(bin->Ring().WriteIndex(), 256 / bins);
    }
}

TEST(MdctNode, PairReproducesItsInputNSamplesLater) {
    for (int32_t bins : {4, 16}) {
        for (bool isInverted : {false, true}) {
            SCOPED_TRACE(testing::Message() << bins << " bins, inverted " << isInverted);
            MdctPair pair(bins, isInverted);
            std::mt19937 random(3);
            std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
            std::vector<float> input, output;
            for (int32_t n = 0; n < 6; ++n) {
                std::vector<float> block(pair.Block());
                for (float& x : block) x = uniform(random);
                if (n == 1) block[37] = 30000.0f;  // an impulse on top
                input.insert(input.end(), block.begin(), block.end());
                const std::vector<float> out = pair.Run(block);
                output.insert(output.end(), out.begin(), out.end());
            }
            // The first N samples come from the empty overlap: only rounding residue.
            for (int32_t i = 0; i < bins; ++i) EXPECT_NEAR(output[i], 0.0f, 1e-3f) << i;
            // Output sample i is input sample i - N, so with 4 bins output[4] must match input[0].
            // Around the impulse of 30000 neighbouring floats are about 0.002 apart, so the
            // tolerance is some ten rounding steps there.
            for (size_t i = bins; i < output.size(); ++i)
                ASSERT_NEAR(output[i], input[i - bins], 0.02f) << i;
        }
    }
}

TEST(MdctNode, InvertedNodeRoutesCoefficientKToTheMirroredBin) {
    for (int32_t bins : {4, 16}) {
        SCOPED_TRACE(testing::Message() << bins << " bins");
        MdctPair upright(bins, false);
        MdctPair inverted(bins, true);
        std::vector<float> block(256);
        for (int32_t i = 0; i < 256; ++i)
            block[i] = std::sin(0.37f * static_cast<float>(i)) * 100.0f;
        for (MdctPair* pair : {&upright, &inverted}) {
            pair->analysis.Write(block.data(), 256);
            pair->analysis.ProcessTree();
        }
        for (int32_t j = 0; j < bins; ++j) {
            // With 4 bins, upright bin 0 must equal inverted bin 3. The comparison is exact
            // because inversion may change only where a coefficient goes, not how it is computed.
            const FilterNode& a = *upright.analysisBins[j];
            const FilterNode& b = *inverted.analysisBins[bins - 1 - j];
            for (int32_t f = 0; f < 256 / bins; ++f)
                ASSERT_EQ(*a.Ring().Slot(f), *b.Ring().Slot(f));
        }
        EXPECT_TRUE(inverted.analysis.IsInverted());
    }
}

TEST(MdctNode, BinNodeIgnoresProcessTree) {
    QmfAnalysisNode host(32), other(32);
    MdctAnalysisNode bin(0);
    host.Split(&bin, &other);
    bin.Write(std::vector<float>(256, 5.0f).data(), 256);
    bin.ProcessTree();
    EXPECT_EQ(bin.Ring().ReadIndex(), 0);
    EXPECT_EQ(bin.Ring().WriteIndex(), 256);
    MdctSynthesisNode synthesisBin(0);
    // This node was never hung below a host, so the call must return without needing a ring.
    synthesisBin.ProcessTree();
}

TEST(KbdWindow, FourBinWindowValues) {
    float w[8];
    KbdWindow(8, 0.5, 7.0, w);
    // Only the rising half is listed; the falling half is its mirror image. The values can be
    // checked by hand: the squares of w[1] and w[2] are 0.0508 and 0.9492, which add up to 1.
    EXPECT_NEAR(w[0], 0.0000544f, 0.0000005f);
    EXPECT_NEAR(w[1], 0.22532f, 0.000005f);
    EXPECT_NEAR(w[2], 0.97429f, 0.000005f);
    EXPECT_NEAR(w[3], 1.0f, 0.000005f);
}

TEST(KbdWindow, SymmetricAndPowerComplementary) {
    for (int32_t bins : {4, 16}) {
        SCOPED_TRACE(testing::Message() << bins << " bins");
        std::vector<float> w(2 * bins);
        KbdWindow(2 * bins, 0.5, 7.0, w.data());
        for (int32_t n = 0; n < bins; ++n) {
            EXPECT_EQ(w[n], w[2 * bins - 1 - n]);
            // A lapped transform that applies one window in both directions gives its input back
            // only if the squares of the two overlapping window halves add up to 1.
            EXPECT_NEAR(w[n] * w[n] + w[n + bins] * w[n + bins], 1.0f, 3e-7f) << n;
            if (n > 0) {
                EXPECT_GE(w[n], w[n - 1]);
            }
        }
    }
}

TEST(BesselI0, MatchesTheLibraryFunction) {
    EXPECT_EQ(BesselI0(0.0), 1.0);
    for (double x : {0.001, 0.5, 1.0, 3.0, 7.5, 12.0, 15.0}) {
        const double expected = std::cyl_bessel_i(0.0, x);
        // The ratio is tested and not the difference, since I0 grows almost exponentially: it is 1
        // at 0 and about 340000 at 15.
        EXPECT_NEAR(BesselI0(x) / expected, 1.0, 1e-13) << x;
        EXPECT_NEAR(BesselI0(-x), BesselI0(x), 1e-12 * expected);
    }
    const double sevenPi = 7.0 * 3.14159265358979323846;
    // 7 pi is about 21.99, beyond the arguments held to 1e-13 above, and the accuracy asked for
    // here is a much looser 3e-5.
    EXPECT_NEAR(BesselI0(sevenPi) / std::cyl_bessel_i(0.0, sevenPi), 1.0, 3e-5);
}

// The whole-block entries of every form against the same form frame by frame (its table with
// those entries switched off): the same bits out of the synthesis and in both overlaps. Bins
// out of step send even the vector table frame by frame.
TEST(MdctNode, WholeBlockFramesMatchFrameByFrameToTheBit) {
    std::mt19937 random(21);
    std::uniform_real_distribution<float> uniform(-32768.0f, 32767.0f);
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        // A copy of the form's table with just the two whole-block entries replaced, so both pairs
        // still use the same products and ring copies and a bit-for-bit match can be demanded.
        KernelTable perFrame = *form;
        perFrame.mdctAnalysisFrames = NoMdctAnalysisRun;
        perFrame.mdctSynthesisFrames = NoMdctSynthesisRun;
        for (int32_t bins : {4, 16}) {
            for (int32_t skew : {0, 3}) {
                SCOPED_TRACE(testing::Message()
                             << form->name << ", " << bins << " bins, skew " << skew);
                // The 4-bin pairs are inverted and the 16-bin pairs upright, which covers both
                // routings without another loop.
                MdctPair whole(bins, bins == 4, skew);
                MdctPair framed(bins, bins == 4, skew);
                for (int32_t n = 0; n < 12; ++n) {
                    std::vector<float> block(256);
                    for (float& x : block) x = uniform(random);
                    const std::vector<float> got = whole.Run(block, *form);
                    const std::vector<float> want = framed.Run(block, perFrame);
                    ASSERT_EQ(got.size(), want.size());
                    ASSERT_TRUE(pelvar_test::SameFloats(got.data(), want.data(),
                                                        static_cast<int32_t>(got.size())))
                        << n;
                    // The overlaps feed the next block, so checking them now reports a wrong one
                    // in the block that caused it.
                    ASSERT_TRUE(pelvar_test::SameFloats(whole.analysis.Overlap(),
                                                        framed.analysis.Overlap(), bins));
                    ASSERT_TRUE(pelvar_test::SameFloats(whole.synthesis.Overlap(),
                                                        framed.synthesis.Overlap(), bins));
                }
            }
        }
    }
}

// Each vector form's MDCT products against the scalar ones, through the kernel table: the bin
// counts of the tree (4, 16) take the vector products, 2 and 3 bins the narrower forms each
// falls back to.
class MdctKernelTwins : public testing::TestWithParam<pelvar_test::FormPlan> {};

TEST_P(MdctKernelTwins, MatchScalar) {
    const pelvar_test::FormPlan& form = GetParam();
    if (!pelvar_test::PlanAvailable(form)) GTEST_SKIP() << form.name << ": not here";
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-32768.0f, 32767.0f);
    for (int32_t bins : {2, 3, 4, 16}) {
        SCOPED_TRACE(testing::Message() << bins << " bins");
        const MdctKernel kernel(bins);
        // The result buffers have 2N elements because they serve both directions: Forward yields N
        // coefficients, Inverse 2N samples.
        std::vector<float> frame(2 * bins), coefficients(bins), vector(2 * bins), scalar(2 * bins);
        for (int32_t trial = 0; trial < 50; ++trial) {
            // The trial number stands in for the block number, so a plan that changes form from
            // block to block is exercised in its different forms.
            const KernelTable& kernels = pelvar_test::TableForBlock(form, trial);
            for (float& x : frame) x = uniform(random);
            kernel.Forward(frame.data(), vector.data(), kernels);
            kernel.Forward(frame.data(), scalar.data(), pelvar_test::ScalarKernels());
            // Forms may add in another order or use fused multiply-add, so the results agree only
            // to rounding. With inputs up to 32768, 0.05 is a little over ten float steps at that
            // size.
            for (int32_t k = 0; k < bins; ++k) ASSERT_NEAR(vector[k], scalar[k], 0.05f) << k;
            // Both inverse runs start from the scalar coefficients, so a rounding difference in
            // the forward product does not carry over into this comparison.
            for (int32_t k = 0; k < bins; ++k) coefficients[k] = scalar[k];
            kernel.Inverse(coefficients.data(), vector.data(), kernels);
            kernel.Inverse(coefficients.data(), scalar.data(), pelvar_test::ScalarKernels());
            for (int32_t n = 0; n < 2 * bins; ++n) ASSERT_NEAR(vector[n], scalar[n], 0.05f) << n;
        }
    }
}

// A stream through an analysis and a synthesis node in each form plan, against the scalar
// nodes: the same ring positions and overlaps, the same output to rounding.
class MdctNodeTwins : public testing::TestWithParam<std::tuple<pelvar_test::FormPlan, int32_t>> {};

TEST_P(MdctNodeTwins, LeaveTheSameStateAsScalar) {
    const pelvar_test::FormPlan& form = std::get<0>(GetParam());
    const int32_t bins = std::get<1>(GetParam());
    if (!pelvar_test::PlanAvailable(form)) GTEST_SKIP() << form.name << ": not here";
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-32768.0f, 32767.0f);
    MdctPair vector(bins, bins == 4);
    MdctPair scalar(bins, bins == 4);
    // 40 blocks are more than the 32 a ring holds, so the rings wrap during the run and the
    // positions compared below include those after a wrap.
    for (int32_t n = 0; n < 40; ++n) {
        std::vector<float> block(256);
        for (float& x : block) x = uniform(random);
        const std::vector<float> vOut = vector.Run(block, pelvar_test::TableForBlock(form, n));
        const std::vector<float> sOut = scalar.Run(block, pelvar_test::ScalarKernels());
        ASSERT_EQ(vector.synthesis.Ring().WriteIndex(), scalar.synthesis.Ring().WriteIndex());
        ASSERT_EQ(vector.analysis.Ring().ReadIndex(), scalar.analysis.Ring().ReadIndex());
        for (int32_t i = 0; i < bins; ++i) {
            // The analysis overlap must match to the bit, so no form may leave rounding
            // differences in it. The synthesis overlap is a product of the transform and gets the
            // same tolerance as the output.
            ASSERT_EQ(vector.analysis.Overlap()[i], scalar.analysis.Overlap()[i]);
            ASSERT_NEAR(vector.synthesis.Overlap()[i], scalar.synthesis.Overlap()[i], 0.05f);
        }
        for (int32_t i = 0; i < 256; ++i) ASSERT_NEAR(vOut[i], sOut[i], 0.05f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, MdctKernelTwins, testing::ValuesIn(pelvar_test::kVectorPlans),
                         [](const testing::TestParamInfo<pelvar_test::FormPlan>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the id is used; a display name such as AVX2+FMA
                             // would be rejected.
                             return std::string(info.param.id);
                         });

INSTANTIATE_TEST_SUITE_P(Forms, MdctNodeTwins,
                         testing::Combine(testing::ValuesIn(pelvar_test::kVectorPlans),
                                          testing::Values(16, 4)),
                         [](const testing::TestParamInfo<MdctNodeTwins::ParamType>& info) {
                             // The bin count is part of the name because a plan runs with both 16
                             // and 4 bins, and test names within a suite must be unique.
                             return std::string(std::get<0>(info.param).id) + "_Bins" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace pelvar
