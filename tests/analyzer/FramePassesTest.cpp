// The per-frame passes of every kernel form against the scalar ones, to the bit: the mean
// level, the power and magnitude spectrum (and the slots it must leave alone), and the
// periodicity peak with the cases its vector form treats apart (no negative lag, a negative
// lag only in the last few, a peak of either zero, NaNs), the snapshot mean; the census of the
// quiet frames; and the one-pass spectrum measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analyzer/FrameMeasures.h"
#include "analyzer/QuietCensus.h"
#include "support/KernelForms.h"

namespace pelvar {
namespace {

bool SameBits(const float* a, const float* b, int32_t count) {
    return std::memcmp(a, b, sizeof(float) * static_cast<size_t>(count)) == 0;
}

TEST(FramePasses, EveryFormMatchesScalarBitForBit) {
    std::mt19937 random(31);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> exponent(-20.0f, 20.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(testing::Message() << form->name << ", trial " << trial);
            std::vector<float> x(kFrameLength);
            for (float& v : x) v = normal(random) * std::exp2(exponent(random));
            const float vLevel = form->meanAbsLevel(x.data());
            const float sLevel = MeanAbsLevel(x.data());
            EXPECT_TRUE(SameBits(&vLevel, &sLevel, 1));

            // Odd power slots come in as marks that both forms must keep.
            std::vector<float> vPower(kFrameLength, 0.0f), sPower(kFrameLength, 0.0f);
            for (int32_t k = 1; k < kSpectrumBins; ++k) vPower[2 * k + 1] = sPower[2 * k + 1] = k;
            std::vector<float> vMagnitude(kSpectrumBins, 7.0f), sMagnitude(kSpectrumBins, 7.0f);
            form->magnitudeAndPower(x.data(), vPower.data(), vMagnitude.data());
            MagnitudeAndPower(x.data(), sPower.data(), sMagnitude.data());
            EXPECT_TRUE(SameBits(vPower.data(), sPower.data(), kFrameLength));
            EXPECT_TRUE(SameBits(vMagnitude.data(), sMagnitude.data(), kSpectrumBins));

            std::vector<float> r(kFrameLength);
            for (float& v : r) v = std::fabs(normal(random));
            switch (trial) {
                case 0:
                    break;  // never negative
                case 1:
                    r[kSpectrumBins - 1] = -1.0f;
                    break;  // only the last lag
                case 2:
                    r[kSpectrumBins - 3] = -1.0f;
                    break;  // in the scalar tail
                case 3:     // the peak is -0 after the first negative lag...
                    for (int32_t m = 40; m < kSpectrumBins; ++m) r[m] = -1.0f;
                    r[100] = -0.0f;
                    r[200] = 0.0f;
                    break;
                case 4:  // ... or +0 first
                    for (int32_t m = 40; m < kSpectrumBins; ++m) r[m] = -1.0f;
                    r[100] = 0.0f;
                    r[200] = -0.0f;
                    break;
                case 5:
                    r[10] = -1.0f;
                    r[20] = nan;
                    r[300] = nan;
                    break;
                case 6:
                    r[9] = nan;
                    break;  // a NaN is not negative
                default:
                    for (float& v : r) v = normal(random);
            }
            const float vPeak = form->periodicityPeak(r.data());
            const float sPeak = PeriodicityPeak(r.data());
            EXPECT_TRUE(SameBits(&vPeak, &sPeak, 1)) << vPeak << " vs " << sPeak;

            // Four snapshots over many binades, with a NaN, an infinity, the largest floats
            // (whose sum in float would overflow), a bin whose result shows the order of the
            // sums (the 1 is lost once the 2^60 is in) and one of negative zeros only (the sum
            // starts from +0).
            std::vector<float> snapshots[4];
            for (std::vector<float>& s : snapshots) {
                s.resize(kSpectrumBins);
                for (float& v : s) v = normal(random) * std::exp2(3.0f * exponent(random));
            }
            const float ordered[4] = {std::exp2(60.0f), 1.0f, -std::exp2(60.0f), std::exp2(-30.0f)};
            for (int32_t s = 0; s < 4; ++s) {
                snapshots[s][300] = ordered[(s + trial) % 4];
                snapshots[s][301] = -0.0f;
            }
            snapshots[trial % 4][trial] = nan;
            snapshots[(trial + 1) % 4][100 + trial] = std::numeric_limits<float>::infinity();
            for (std::vector<float>& s : snapshots) s[200] = std::numeric_limits<float>::max();
            std::vector<float> vMean(kSpectrumBins, 7.0f), sMean(kSpectrumBins, 7.0f);
            form->snapshotMean(snapshots[0].data(), snapshots[1].data(), snapshots[2].data(),
                               snapshots[3].data(), vMean.data());
            SnapshotMean(snapshots[0].data(), snapshots[1].data(), snapshots[2].data(),
                         snapshots[3].data(), sMean.data());
            EXPECT_TRUE(SameBits(vMean.data(), sMean.data(), kSpectrumBins));
        }
    }
}

// Each form's census of the quiet frames against the scalar one: rings of every length around the
// vector steps (and beyond the longest the vector form takes), every oldest slot of a short ring,
// equal quietest levels before and after the oldest slot (the first from it on wins), levels at
// and around the threshold and the minimum, no quiet frame or none above the minimum, NaNs and
// infinities in levels, periodicities and the threshold.
TEST(FramePasses, QuietCensusOfEveryFormMatchesScalar) {
    std::mt19937 random(41);
    std::uniform_int_distribution<int> pick(0, 7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float levels[8] = {5.0f, 10.0f, 10.5f, 12.0f, 12.0f, 40.0f, 50.0f, nan};
    const float periodicities[8] = {0.0f, 0.1f, 0.29f, 0.3f, 0.31f, -1.0f, nan, 0.2f};
    const float thresholds[] = {50.0f, 12.0f, 10.0f, inf, nan};
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t count : {1, 7, 8, 9, 63, 86, 94, 172, 256, 257, 400}) {
            for (int32_t trial = 0; trial < 40; ++trial) {
                const int32_t oldest = count < 20 ? trial % count : (trial * 37) % count;
                const float threshold = thresholds[trial % 5];
                std::vector<float> census(static_cast<size_t>(kCensusFields) * count);
                for (int32_t s = 0; s < count; ++s) {
                    census[kCensusFields * s] = levels[pick(random)];
                    census[kCensusFields * s + 1] = periodicities[pick(random)];
                }
                if (trial % 7 == 3) census[0] = inf;
                if (trial % 7 == 5) {
                    for (int32_t s = 0; s < count; ++s) census[kCensusFields * s] = 100.0f;
                }
                SCOPED_TRACE(testing::Message()
                             << form->name << ", " << count << " slots, trial " << trial);
                int32_t sSlot = -7;
                int32_t vSlot = -7;
                const int32_t sCount = QuietCensus(census.data(), count, oldest, threshold, &sSlot);
                const int32_t vCount =
                    form->quietCensus(census.data(), count, oldest, threshold, &vSlot);
                EXPECT_EQ(vCount, sCount);
                EXPECT_EQ(vSlot, sSlot);
            }
        }
    }
}

// Each form's one-pass spectrum measurement against its own two passes (its log is its own:
// the vector logarithms are within rounding of the library's), on spectra over many binades,
// with silent bins, a DC entry of either sign, NaNs and infinities; the outputs come in filled with
// marks that every slot must overwrite.
TEST(FramePasses, SpectrumPassOfEveryFormMatchesItsOwnPassesBitForBit) {
    std::mt19937 random(37);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> exponent(-20.0f, 20.0f);
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(testing::Message() << form->name << ", trial " << trial);
            std::vector<float> spectrum(kFrameLength);
            for (float& v : spectrum) v = normal(random) * std::exp2(exponent(random));
            if (trial == 1) std::fill(spectrum.begin(), spectrum.begin() + 40, 0.0f);
            if (trial == 2) spectrum[0] = -spectrum[0];
            if (trial == 3) {  // a NaN and infinities, which the logarithms pass through
                spectrum[10] = std::numeric_limits<float>::quiet_NaN();
                spectrum[31] = std::numeric_limits<float>::infinity();
                spectrum[0] = -std::numeric_limits<float>::infinity();
                spectrum[700] = std::numeric_limits<float>::quiet_NaN();
            }

            std::vector<float> power(kFrameLength, 9.0f), magnitude(kSpectrumBins, 9.0f);
            std::vector<float> plain(kSpectrumBins, 9.0f), logs(kSpectrumBins, 9.0f);
            form->measureSpectrum(spectrum.data(), power.data(), magnitude.data(), plain.data(),
                                  logs.data());

            std::vector<float> ePower(kFrameLength, 0.0f), eMagnitude(kSpectrumBins, 9.0f);
            std::vector<float> eLogs(kSpectrumBins, 0.0f);
            form->magnitudeAndPower(spectrum.data(), ePower.data(), eMagnitude.data());
            EXPECT_TRUE(SameBits(plain.data(), eMagnitude.data(), kSpectrumBins));
            form->addOneAndLog(eMagnitude.data(), eLogs.data(), kLogBins);
            EXPECT_TRUE(SameBits(power.data(), ePower.data(), kFrameLength));
            EXPECT_TRUE(SameBits(magnitude.data(), eMagnitude.data(), kSpectrumBins));
            EXPECT_TRUE(SameBits(logs.data(), eLogs.data(), kSpectrumBins));
        }
    }
}

}  // namespace
}  // namespace pelvar
