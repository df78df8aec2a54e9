// rdft / cdft against a double-precision DFT: conventions (packing, +sin, no scaling), the
// lengths with their own kernels, and the lazily built tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fft/Fft.h"
#include "fft/FftInternal.h"
#include "fft/FftKernels.h"
#include "support/AllocationCounter.h"
#include "support/DftReference.h"
#include "support/FftBuffers.h"
#include "support/KernelForms.h"
#include "support/SameFloats.h"

namespace {

using pelvar_test::FftTables;
using pelvar_test::MaxErrorRelativeToPeak;
using pelvar_test::RandomSignal;

constexpr int32_t kFrame = 1024;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kSeeds[] = {1, 2, 3, 4};

// Measured over kSeeds at n = 1024: forward 1.5e-7, backward 1.7e-7 of the peak magnitude.
constexpr double kFrameErrorBound = 3e-7;

TEST(Rdft, FrameMatchesDoubleDftBothWays) {
    double worstForward = 0.0, worstBackward = 0.0;
    for (uint32_t seed : kSeeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        FftTables tables(kFrame);
        std::vector<float> data = RandomSignal(kFrame, seed);
        const std::vector<double> spectrum = pelvar_test::RealDftForward(data.data(), kFrame);
        pelvar::rdft(kFrame, 1, data.data(), tables.work.data(), tables.table.data());
        const double forward = MaxErrorRelativeToPeak(data.data(), spectrum);
        EXPECT_LT(forward, kFrameErrorBound);

        // Any packed spectrum is a valid backward input, not only a forward result.
        data = RandomSignal(kFrame, seed + 100);
        const std::vector<double> signal = pelvar_test::RealDftBackward(data.data(), kFrame);
        pelvar::rdft(kFrame, -1, data.data(), tables.work.data(), tables.table.data());
        const double backward = MaxErrorRelativeToPeak(data.data(), signal);
        EXPECT_LT(backward, kFrameErrorBound);

        worstForward = std::max(worstForward, forward);
        worstBackward = std::max(worstBackward, backward);
    }
    std::printf("n = 1024: max error / peak: forward %.3g, backward %.3g\n", worstForward,
                worstBackward);
}

struct KnownSpectrum {
    const char* name;
    double (*sample)(int32_t j);
    int32_t index;  // the one nonzero entry of the packed result
    float value;
};

constexpr KnownSpectrum kKnownSpectra[] = {
    {"constant", [](int32_t) { return 1.0; }, 0, 1024.0f},
    {"cos bin 5", [](int32_t j) { return std::cos(2 * kPi * 5 * j / kFrame); }, 10, 512.0f},
    {"sin bin 5 (+sin sign)", [](int32_t j) { return std::sin(2 * kPi * 5 * j / kFrame); }, 11,
     512.0f},
    {"alternating (Nyquist in entry 1)", [](int32_t j) { return j % 2 == 0 ? 1.0 : -1.0; }, 1,
     1024.0f},
};

TEST(Rdft, KnownSpectraLandInTheirEntries) {
    for (const KnownSpectrum& c : kKnownSpectra) {
        SCOPED_TRACE(c.name);
        FftTables tables(kFrame);
        std::vector<float> data(kFrame);
        for (int32_t j = 0; j < kFrame; ++j) data[j] = static_cast<float>(c.sample(j));
        pelvar::rdft(kFrame, 1, data.data(), tables.work.data(), tables.table.data());
        for (int32_t i = 0; i < kFrame; ++i) {
            // Measured: the other entries stay within 3e-5.
            ASSERT_NEAR(data[i], i == c.index ? c.value : 0.0f, 1e-4f) << "entry " << i;
        }
    }
}

TEST(Rdft, RoundTripScalesByHalfTheLength) {
    for (int32_t n : {4, 8, 16, 32, 64, 1024, 4096}) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        FftTables tables(n);
        const std::vector<float> input = RandomSignal(n, 7);
        std::vector<float> data = input;
        pelvar::rdft(n, 1, data.data(), tables.work.data(), tables.table.data());
        pelvar::rdft(n, -1, data.data(), tables.work.data(), tables.table.data());
        for (int32_t j = 0; j < n; ++j) ASSERT_NEAR(data[j], input[j] * n / 2, 1e-6 * n / 2) << j;
    }
}

// Each length below 64 has its own kernel; 64..512 end in the fixed routines after one step,
// longer ones recurse. Measured: at most 2.0e-7 of the peak for every length and direction.
TEST(Fft, EveryLengthMatchesDoubleDft) {
    for (int32_t n = 4; n <= 8192; n *= 2) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        const double bound = 4e-7;
        FftTables tables(n);
        for (int32_t direction : {1, -1}) {
            SCOPED_TRACE(direction > 0 ? "forward" : "backward");
            std::vector<float> data = RandomSignal(n, 11 + n);
            std::vector<double> expected = direction > 0
                                               ? pelvar_test::RealDftForward(data.data(), n)
                                               : pelvar_test::RealDftBackward(data.data(), n);
            pelvar::rdft(n, direction, data.data(), tables.work.data(), tables.table.data());
            EXPECT_LT(MaxErrorRelativeToPeak(data.data(), expected), bound) << "rdft";

            data = RandomSignal(n, 13 + n);
            expected = pelvar_test::ComplexDft(data.data(), n, direction);
            pelvar::cdft(n, direction, data.data(), tables.work.data(), tables.table.data());
            EXPECT_LT(MaxErrorRelativeToPeak(data.data(), expected), bound) << "cdft";
        }
    }
}

// The AVX2+FMA steps (lengths 64 to 2048 floats) against the scalar ones on the same tables:
// the same transform to single-precision rounding, and the tables untouched by either.
TEST(Fft, VectorStepsMatchScalarSteps) {
    const pelvar::KernelTable* wide = pelvar::KernelsFor(pelvar::KernelForm::kAvx2Fma);
    if (wide == nullptr) GTEST_SKIP() << "no AVX2+FMA here";
    for (int32_t n = 64; n <= 4096; n *= 2) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        FftTables tables(n);
        for (int32_t direction : {1, -1}) {
            for (bool real : {true, false}) {
                SCOPED_TRACE(testing::Message() << (direction > 0 ? "forward " : "backward ")
                                                << (real ? "rdft" : "cdft"));
                const auto transform = real ? pelvar::RealTransform : pelvar::ComplexTransform;
                std::vector<float> vector = RandomSignal(n, 17 + n);
                std::vector<float> scalar = vector;
                transform(n, direction, vector.data(), tables.work.data(), tables.table.data(),
                          pelvar::FftThreading::kWorkers, wide);
                const std::vector<float> tableAfterVector = tables.table;
                transform(n, direction, scalar.data(), tables.work.data(), tables.table.data(),
                          pelvar::FftThreading::kWorkers, &pelvar_test::ScalarKernels());
                EXPECT_EQ(tables.table, tableAfterVector);
                float peak = 0.0f, worst = 0.0f;
                for (int32_t i = 0; i < n; ++i) {
                    peak = std::max(peak, std::fabs(scalar[i]));
                    worst = std::max(worst, std::fabs(vector[i] - scalar[i]));
                }
                EXPECT_LT(worst, 4e-7f * peak);
            }
        }
    }
}

// The frame transforms' AVX2+FMA path (steps unrolled, short sub-transforms in registers,
// twiddles laid out once) against the general wide recursion it replaces at 512 points: the
// same operations on the same operands, so the same transforms to the bit, both directions,
// real and complex, on signals of very different scales.
TEST(Fft, FrameVectorStepsAreTheGeneralWideSteps) {
    const pelvar::KernelTable* wide = pelvar::KernelsFor(pelvar::KernelForm::kAvx2Fma);
    if (wide == nullptr) GTEST_SKIP() << "no AVX2+FMA here";
#if PELVAR_HAVE_AVX2
    pelvar::KernelTable general = *wide;
    general.fftComplexSteps = pelvar::ComplexStepsAvx2Recursive;
    FftTables tables(kFrame);
    for (uint32_t seed : kSeeds) {
        for (float scale : {1.0f, 3.0e4f, 1.0e-6f}) {
            for (int32_t direction : {1, -1}) {
                for (bool real : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << "seed " << seed << ", scale " << scale
                                 << (direction > 0 ? ", forward " : ", backward ")
                                 << (real ? "rdft" : "cdft"));
                    const auto transform = real ? pelvar::RealTransform : pelvar::ComplexTransform;
                    std::vector<float> frame = RandomSignal(kFrame, seed);
                    for (float& value : frame) value *= scale;
                    std::vector<float> recursive = frame;
                    transform(kFrame, direction, frame.data(), tables.work.data(),
                              tables.table.data(), pelvar::FftThreading::kWorkers, wide);
                    transform(kFrame, direction, recursive.data(), tables.work.data(),
                              tables.table.data(), pelvar::FftThreading::kWorkers, &general);
                    ASSERT_EQ(frame, recursive);
                }
            }
        }
    }
#endif
}

using pelvar_test::kScalarInSinglePrecision;

// The SSE steps and real-stage pairs compute every butterfly as the portable ones do: the same
// transforms to the bit, at the lengths they serve (with an odd leftover index and without) and
// past them, wherever the portable code rounds as SSE does; to single-precision rounding
// elsewhere.
TEST(Fft, SseStepsAreBitIdentical) {
    const pelvar::KernelTable* sse = pelvar::KernelsFor(pelvar::KernelForm::kSse);
    if (sse == nullptr) GTEST_SKIP() << "no SSE here";
    for (int32_t n = 64; n <= 8192; n *= 2) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        FftTables tables(n);
        for (int32_t direction : {1, -1}) {
            for (bool real : {true, false}) {
                const auto transform = real ? pelvar::RealTransform : pelvar::ComplexTransform;
                std::vector<float> vector = RandomSignal(n, 29 + n);
                std::vector<float> scalar = vector;
                transform(n, direction, vector.data(), tables.work.data(), tables.table.data(),
                          pelvar::FftThreading::kWorkers, sse);
                transform(n, direction, scalar.data(), tables.work.data(), tables.table.data(),
                          pelvar::FftThreading::kWorkers, &pelvar_test::ScalarKernels());
                SCOPED_TRACE(real ? "rdft" : "cdft");
                SCOPED_TRACE(direction > 0 ? "forward" : "backward");
                if (kScalarInSinglePrecision) {
                    EXPECT_EQ(vector, scalar);
                    continue;
                }
                float peak = 0.0f, worst = 0.0f;
                for (int32_t i = 0; i < n; ++i) {
                    peak = std::max(peak, std::fabs(scalar[i]));
                    worst = std::max(worst, std::fabs(vector[i] - scalar[i]));
                }
                EXPECT_LT(worst, 4e-7f * peak);
            }
        }
    }
}

// The vector bit reversals of the frame transforms move values only: every form's entry gives
// exactly the nine-bit reversal (conjugated when asked), declines other lengths untouched, and
// a frame transform through it is bit-identical to one through the portable swaps.
TEST(Fft, VectorBitReversalIsExact) {
    constexpr int32_t kPoints = kFrame / 2;
    constexpr int32_t kBits = 9;
    for (const pelvar::KernelTable* form : pelvar_test::AvailableForms()) {
        SCOPED_TRACE(form->name);
        for (bool conjugate : {false, true}) {
            std::vector<float> data = RandomSignal(kFrame, 5);
            const std::vector<float> input = data;
            if (!form->fftBitReverse(data.data(), kPoints, conjugate)) {
                EXPECT_EQ(data, input);
                continue;
            }
            for (int32_t i = 0; i < kPoints; ++i) {
                int32_t r = 0;
                for (int32_t bit = 0; bit < kBits; ++bit)
                    r |= ((i >> bit) & 1) << (kBits - 1 - bit);
                ASSERT_EQ(data[2 * r], input[2 * i]) << i;
                ASSERT_EQ(data[2 * r + 1], conjugate ? -input[2 * i + 1] : input[2 * i + 1]) << i;
            }
        }
        std::vector<float> shorter = RandomSignal(kFrame, 6);
        const std::vector<float> before = shorter;
        EXPECT_FALSE(form->fftBitReverse(shorter.data(), kPoints / 2, false));
        EXPECT_EQ(shorter, before);

        pelvar::KernelTable portable = *form;
        portable.fftBitReverse = pelvar::NoVectorBitReverse;
        FftTables tables(kFrame);
        for (int32_t direction : {1, -1}) {
            std::vector<float> through = RandomSignal(kFrame, 7);
            std::vector<float> swapped = through;
            pelvar::RealTransform(kFrame, direction, through.data(), tables.work.data(),
                                  tables.table.data(), pelvar::FftThreading::kWorkers, form);
            pelvar::RealTransform(kFrame, direction, swapped.data(), tables.work.data(),
                                  tables.table.data(), pelvar::FftThreading::kWorkers, &portable);
            EXPECT_EQ(through, swapped) << "direction " << direction;
        }
    }
}

TEST(FftTables, BuiltOnceAndRebuiltIdenticallyFromZeroedWork) {
    FftTables tables(kFrame);
    std::vector<float> data = RandomSignal(kFrame, 5);
    pelvar::rdft(kFrame, 1, data.data(), tables.work.data(), tables.table.data());
    EXPECT_EQ(tables.work[0], kFrame / 4);
    EXPECT_EQ(tables.work[1], kFrame / 4);
    const FftTables built = tables;

    pelvar::rdft(kFrame, -1, data.data(), tables.work.data(), tables.table.data());
    pelvar::rdft(kFrame, 1, data.data(), tables.work.data(), tables.table.data());
    EXPECT_EQ(tables.table, built.table);
    EXPECT_EQ(tables.work, built.work);

    // Zeroed work means "nothing built": the next call must rebuild over whatever is left in
    // the table, and get the same contents.
    std::fill(tables.work.begin(), tables.work.end(), 0);
    std::fill(tables.table.begin(), tables.table.end(), -7.0f);
    pelvar::rdft(kFrame, -1, data.data(), tables.work.data(), tables.table.data());
    EXPECT_EQ(tables.table, built.table);
    EXPECT_EQ(tables.work, built.work);

    // An owner may clear only entry 0: the rest of work is then stale, and the real table must
    // still be rebuilt behind the new complex one.
    std::fill(tables.work.begin(), tables.work.end(), 1 << 20);
    std::fill(tables.table.begin(), tables.table.end(), -7.0f);
    tables.work[0] = 0;
    pelvar::rdft(kFrame, 1, data.data(), tables.work.data(), tables.table.data());
    EXPECT_EQ(tables.table, built.table);
    EXPECT_EQ(tables.work, built.work);
}

// The frame length's tables are constants the compiler computed (fft/FrameTables.h); they must
// be the very floats computed at run time from the same angles. Every other entry of the
// tables of a transform twice as long has exactly the frame's angles (half the step, twice the
// multiple), and those are still computed at run time.
TEST(FftTables, FrameConstantsAreTheComputedTables) {
    FftTables frame(kFrame);
    FftTables longer(2 * kFrame);
    std::vector<float> data = RandomSignal(2 * kFrame, 3);
    pelvar::rdft(kFrame, 1, data.data(), frame.work.data(), frame.table.data());
    pelvar::rdft(2 * kFrame, 1, data.data(), longer.work.data(), longer.table.data());
    const int32_t frameTable = kFrame / 4, longerTable = kFrame / 2;  // each of the two tables
    for (int32_t i = 0; i < frameTable; ++i) {
        // Complex: groups of four (group g of the frame is group 2g of the longer table).
        ASSERT_EQ(frame.table[i], longer.table[4 * 2 * (i / 4) + i % 4]) << "complex " << i;
        // Real: (cos, sin) pairs (pair k is the longer table's pair 2k).
        ASSERT_EQ(frame.table[frameTable + i], longer.table[longerTable + 2 * 2 * (i / 2) + i % 2])
            << "real " << i;
    }
}

// Tables built for a longer transform serve shorter ones; a longer complex transform moves the
// real table behind its larger complex one, which the next real transform must rebuild.
TEST(FftTables, ServeShorterLengthsAndFollowALongerComplexTable) {
    FftTables tables(4 * kFrame);
    float* table = tables.table.data();
    int32_t* work = tables.work.data();
    auto checkRdft = [&](int32_t n, const char* what) {
        std::vector<float> data = RandomSignal(n, 17);
        const std::vector<double> expected = pelvar_test::RealDftForward(data.data(), n);
        pelvar::rdft(n, 1, data.data(), work, table);
        EXPECT_LT(MaxErrorRelativeToPeak(data.data(), expected), 1e-6) << what << ", n = " << n;
    };

    checkRdft(2 * kFrame, "first call");
    const std::vector<int32_t> workFor2048 = tables.work;
    checkRdft(kFrame, "shorter after longer");
    checkRdft(64, "much shorter after longer");
    EXPECT_EQ(tables.work, workFor2048) << "shorter transforms must not rebuild";

    std::vector<float> complex = RandomSignal(4 * kFrame, 19);
    pelvar::cdft(4 * kFrame, 1, complex.data(), work, table);
    EXPECT_EQ(work[0], kFrame);
    EXPECT_EQ(work[1], 1) << "the real table was overwritten and must be marked stale";
    checkRdft(kFrame, "after a longer complex transform");
    EXPECT_EQ(work[0], kFrame);
    EXPECT_EQ(work[1], kFrame / 4);
}

TEST(Rdft, FrameTransformsDoNotAllocate) {
    FftTables tables(kFrame);
    const std::vector<float> input = RandomSignal(kFrame, 23);
    std::vector<float> data = input;
    pelvar::rdft(kFrame, 1, data.data(), tables.work.data(), tables.table.data());
    const long before = pelvar_test::AllocationCount();
    for (int i = 0; i < 10; ++i) {
        std::copy(input.begin(), input.end(), data.begin());
        pelvar::rdft(kFrame, 1, data.data(), tables.work.data(), tables.table.data());
        pelvar::rdft(kFrame, -1, data.data(), tables.work.data(), tables.table.data());
    }
    EXPECT_EQ(pelvar_test::AllocationCount(), before);
}

}  // namespace
