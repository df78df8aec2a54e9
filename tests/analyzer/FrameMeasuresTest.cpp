#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "analyzer/CriticalBands.h"
#include "analyzer/FrameMeasures.h"
#include "analyzer/LogAvx2.h"
#include "platform/KernelChoice.h"
#include "support/KernelForms.h"

namespace pelvar {
namespace {

TEST(MagnitudeAndPower, ReadsThePackingAndLeavesTheTopBinOut) {
    std::vector<float> spectrum(kFrameLength, 0.0f);
    spectrum[0] = -3.0f;  // DC
    spectrum[1] = 5.0f;   // Nyquist: power only
    spectrum[2] = 3.0f;   // bin 1
    spectrum[3] = 4.0f;
    spectrum[1020] = 6.0f;  // bin 510, the last one computed
    spectrum[1021] = -8.0f;
    spectrum[1022] = 7.0f;  // bin 511 is never computed
    spectrum[1023] = 7.0f;
    std::vector<float> power(kFrameLength, 0.0f);
    std::vector<float> magnitude(kSpectrumBins, -1.0f);
    MagnitudeAndPower(spectrum.data(), power.data(), magnitude.data());

    EXPECT_EQ(magnitude[0], 3.0f);
    EXPECT_EQ(power[0], 9.0f);
    EXPECT_EQ(power[1], 25.0f);
    EXPECT_EQ(magnitude[1], 5.0f);
    EXPECT_EQ(power[2], 25.0f);
    EXPECT_EQ(power[3], 0.0f);
    EXPECT_EQ(magnitude[510], 10.0f);
    EXPECT_EQ(power[1020], 100.0f);
    EXPECT_EQ(magnitude[511], 0.0f);
    EXPECT_EQ(power[1022], 0.0f);
    EXPECT_EQ(power[1023], 0.0f);
    for (int k = 2; k < 510; ++k) ASSERT_EQ(magnitude[k], 0.0f) << "bin " << k;
}

struct PeakCase {
    const char* name;
    std::function<void(std::vector<float>&)> build;
    float threshold;
    int32_t expected;
    std::vector<int32_t> lags;  // first lags expected, when listed
};

TEST(CountAutocorrPeaks, CountsRisesOverTheLatestValleyAndStopsAtExactZeros) {
    auto cosine = [](std::vector<float>& r) {
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = static_cast<float>(std::cos(2 * M_PI * i / 16));
    };
    const PeakCase cases[] = {
        {"period 16: peaks at 16..496", cosine, 0.0f, 31, {16, 32, 48}},
        {"rise of 2 below a threshold of 2.5", cosine, 2.5f, 0, {}},
        {"exact zero two lags after the peak at 48",
         [&](std::vector<float>& r) {
             cosine(r);
             r[50] = 0.0f;
         },
         0.0f,
         2,
         {16, 32}},
        {"exact zero two lags after the valley at 40",
         [&](std::vector<float>& r) {
             cosine(r);
             r[42] = 0.0f;
         },
         0.0f,
         2,
         {16, 32}},
        {"peaks lower than the valley before them",
         [](std::vector<float>& r) {
             for (size_t i = 0; i < r.size(); ++i) r[i] = 1000.0f - static_cast<float>(i);
             r[8] -= 3.0f;   // valley at 989
             r[16] += 3.0f;  // peak at 987
             r[24] += 3.0f;  // peak at 979
         },
         0.0f,
         0,
         {}},
        {"lag 511 is the last one scanned",
         [](std::vector<float>& r) {
             r.assign(r.size(), 1.0f);
             r[250] = 5.0f;
             r[300] = 0.5f;
             r[511] = 2.0f;
             r[512] = 0.5f;
             r[513] = 0.5f;
         },
         0.0f,
         2,
         {250, 511}},
        {"lag 512 is only read",
         [](std::vector<float>& r) {
             r.assign(r.size(), 1.0f);
             r[512] = 2.0f;
         },
         0.0f,
         0,
         {}},
    };
    for (const PeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> r(kFrameLength, 0.0f);
        c.build(r);
        int32_t lags[kMaxPeakLags] = {};
        const int32_t count = CountAutocorrPeaks(r.data(), kPeakScanLength, c.threshold, lags);
        EXPECT_EQ(count, c.expected);
        for (size_t i = 0; i < c.lags.size(); ++i) EXPECT_EQ(lags[i], c.lags[i]);
    }
}

TEST(BandCentroid, WeighsBandsByNumberAndIgnoresBinsAboveTheLastEdge) {
    const CriticalBandTable* bands = FindCriticalBands(48000);
    ASSERT_NE(bands, nullptr);
    std::vector<float> magnitude(kSpectrumBins, 0.0f);
    float bandSum[kCriticalBands];

    EXPECT_EQ(BandCentroid(magnitude.data(), bands->edges, bandSum), 0.0);

    magnitude[60] = 1000.0f;  // band 16 covers bins 58..66 at 48 kHz
    magnitude[400] = 1e6f;    // above the last edge (331): belongs to no band
    EXPECT_NEAR(BandCentroid(magnitude.data(), bands->edges, bandSum), 16.0, 1e-6);
    EXPECT_EQ(bandSum[15], 1000.0f);

    magnitude.assign(kSpectrumBins, 1.0f);
    BandCentroid(magnitude.data(), bands->edges, bandSum);
    EXPECT_EQ(bandSum[0], 2.0f);    // bins 0 and 1
    EXPECT_EQ(bandSum[22], 53.0f);  // bins 203..255
    EXPECT_EQ(bandSum[23], 75.0f);  // bins 256..330
    // Equal weight in band 1 and band 24 lands half-way.
    magnitude.assign(kSpectrumBins, 0.0f);
    magnitude[0] = 50.0f;
    magnitude[300] = 50.0f;
    EXPECT_NEAR(BandCentroid(magnitude.data(), bands->edges, bandSum), 12.5, 1e-6);
}

// Every form's band sums against the loop, to the bit, for each rate's edges (written out) and
// for other edges (the loop itself), on magnitudes spread over many binades, where the order of
// the double additions decides their last bits.
TEST(BandCentroid, EveryFormsBandSumsMatchTheLoopBitForBit) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    std::vector<const int32_t*> edgeLists;
    for (int32_t rate : {48000, 44100, 32000}) {
        const CriticalBandTable* bands = FindCriticalBands(rate);
        ASSERT_NE(bands, nullptr);
        edgeLists.push_back(bands->edges);
    }
    int32_t nearly[kCriticalBands];  // the 48 kHz edges but one
    std::memcpy(nearly, kEdges48000, sizeof(nearly));
    nearly[5] += 1;
    edgeLists.push_back(nearly);
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (size_t list = 0; list < edgeLists.size(); ++list) {
            for (int32_t trial = 0; trial < 10; ++trial) {
                SCOPED_TRACE(testing::Message() << form->name << ", edges " << list);
                std::vector<float> magnitude(kSpectrumBins);
                for (float& m : magnitude) m = std::exp2(exponent(random));
                float loop[kCriticalBands];
                float sums[kCriticalBands];
                CriticalBandSums(magnitude.data(), edgeLists[list], loop);
                form->criticalBandSums(magnitude.data(), edgeLists[list], sums);
                EXPECT_EQ(std::memcmp(loop, sums, sizeof(loop)), 0);
            }
        }
    }
}

struct RangeCase {
    const char* name;
    std::function<void(std::vector<float>&)> build;
    float range;
    int32_t peakBin;  // -1: left as it was
};

TEST(LogPeakValleyRange, HighestPeakMinusLowestValleyOverBins2To299) {
    auto base = [](std::vector<float>& v) { v.assign(v.size(), 1.0f); };
    const RangeCase cases[] = {
        {"flat", base, 1000.0f, -1},
        {"monotonic",
         [](std::vector<float>& v) {
             for (size_t i = 0; i < v.size(); ++i) v[i] = 0.01f * i;
         },
         1000.0f, -1},
        {"peak without valley still names its bin",
         [&](std::vector<float>& v) {
             base(v);
             v[100] = 5.0f;
         },
         1000.0f, 100},
        {"peak and valley",
         [&](std::vector<float>& v) {
             base(v);
             v[50] = 4.0f;
             v[200] = 0.5f;
         },
         3.5f, 50},
        {"equal highest peaks: the first keeps the bin",
         [&](std::vector<float>& v) {
             base(v);
             v[50] = 4.0f;
             v[120] = 4.0f;
             v[200] = 0.5f;
         },
         3.5f, 50},
        {"bins 2 and 299 are scanned, 1 and 300 only read",
         [&](std::vector<float>& v) {
             base(v);
             v[299] = 6.0f;
             v[2] = 0.25f;
             v[300] = 9.0f;  // bin 300 is only a neighbour: 299 is no peak and 300 is not scanned
         },
         1000.0f, -1},
        {"bin 299 peak and bin 2 valley",
         [&](std::vector<float>& v) {
             base(v);
             v[299] = 6.0f;
             v[2] = 0.25f;
             v[301] = 50.0f;  // beyond the scan
         },
         5.75f, 299},
        {"peaks at or below zero never raise the maximum",
         [](std::vector<float>& v) {
             v.assign(v.size(), -1.0f);
             v[50] = -0.5f;
             v[200] = -2.0f;
         },
         2.0f, -1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> v(kSpectrumBins, 0.0f);
        c.build(v);
        int32_t peakBin = -1;
        EXPECT_EQ(LogPeakValleyRange(v.data(), &peakBin), c.range);
        EXPECT_EQ(peakBin, c.peakBin);
    }
}

TEST(ProminentPeakRange, CountsPeaksRisingOverTheLatestValley) {
    std::vector<float> v(kSpectrumBins, 1.0f);
    int32_t count = -1;
    EXPECT_EQ(ProminentPeakRange(v.data(), &count), 1000.0f);
    EXPECT_EQ(count, 0);

    v[20] = 12.0f;   // before any valley: 2 above the assumed 10, counted
    v[40] = 11.0f;   // 1 above 10, not counted
    v[60] = 0.0f;    // valley
    v[80] = 2.0f;    // 2 above it, counted
    v[100] = 0.8f;   // valley
    v[120] = 2.2f;   // 1.4 above it, not counted
    v[2] = -5.0f;    // outside the scan (bins 3..298)
    v[299] = 40.0f;  // outside the scan
    EXPECT_EQ(ProminentPeakRange(v.data(), &count), 12.0f);
    EXPECT_EQ(count, 2);

    // The maximum starts at -10, so spectra entirely below it report from -10.
    v.assign(kSpectrumBins, -20.0f);
    v[50] = -15.0f;
    v[100] = -25.0f;
    EXPECT_EQ(ProminentPeakRange(v.data(), &count), 15.0f);
}

// Each vector form's log pass (AVX2, NEON) against std::log: magnitudes from silence (0, log of
// 1) to far beyond any frame's, mantissas on both sides of the sqrt(1/2) fold, within two units
// in the last place; infinities and NaNs pass through; a length that is not a multiple of the
// vector ends in the scalar form.
TEST(LogSpectrum, VectorLogMatchesTheLibraryToRounding) {
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        if (form->addOneAndLog == &AddOneAndLog) continue;
        SCOPED_TRACE(form->name);
        std::mt19937 random(21);
        std::uniform_real_distribution<float> exponent(0.0f, 30.0f);
        std::vector<float> magnitude(4099);
        for (size_t i = 0; i < magnitude.size(); ++i) {
            magnitude[i] = i < 64
                               ? static_cast<float>(i) * 0.25f
                               : std::exp2(exponent(random)) * (i % 2 ? 0.70710677f : 1.4142135f);
        }
        magnitude[8] = 0.70710677f - 1.0f + 1e-7f;  // +1 lands just around the fold
        std::vector<float> added = magnitude;
        std::vector<float> logs(magnitude.size());
        form->addOneAndLog(added.data(), logs.data(), static_cast<int32_t>(magnitude.size()));
        for (size_t i = 0; i < magnitude.size(); ++i) {
            const float x = magnitude[i] + 1.0f;
            ASSERT_EQ(added[i], x) << i;
            const float expected = std::log(x);
            const float ulp = std::nextafter(std::fabs(expected), 1e30f) - std::fabs(expected);
            ASSERT_LE(std::fabs(logs[i] - expected), 2.0f * ulp) << "x " << x;
        }
        std::vector<float> special = {INFINITY, NAN, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
        form->addOneAndLog(special.data(), logs.data(), 8);
        EXPECT_EQ(logs[0], INFINITY);
        EXPECT_TRUE(std::isnan(logs[1]));
    }
}

// Each vector form's peak and valley scan (AVX2, wasm SIMD, NEON) against the scalar one: random
// log spectra, plateaus and repeated peak heights (the first bin of the highest must win), spectra
// without a peak or a valley, and peaks that never rise above 0 (the bin stays as it was).
TEST(LogSpectrum, VectorPeakValleyScanMatchesTheScalarOne) {
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        if (form->logPeakValleyRange == &LogPeakValleyRange) continue;
        SCOPED_TRACE(form->name);
        std::mt19937 random(23);
        std::uniform_int_distribution<int> level(0, 6);
        std::uniform_real_distribution<float> smooth(0.0f, 12.0f);
        for (int32_t trial = 0; trial < 400; ++trial) {
            std::vector<float> v(512, 0.0f);
            const int kind = trial % 5;
            for (int32_t i = 0; i < 312; ++i) {
                if (kind == 0) v[i] = smooth(random);
                if (kind == 1) v[i] = static_cast<float>(level(random));   // plateaus, equal peaks
                if (kind == 2) v[i] = static_cast<float>(i);               // rising: no peak
                if (kind == 3) v[i] = -static_cast<float>(level(random));  // peaks at or below 0
                if (kind == 4) v[i] = (i % 7 == 3) ? 5.0f : 1.0f;          // equal peaks, no valley
            }
            int32_t scalarBin = -7;
            int32_t vectorBin = -7;
            const float scalar = LogPeakValleyRange(v.data(), &scalarBin);
            const float vector = form->logPeakValleyRange(v.data(), &vectorBin);
            ASSERT_EQ(vector, scalar) << "trial " << trial;
            ASSERT_EQ(vectorBin, scalarBin) << "trial " << trial;
        }
    }
}

// Each vector form's prominent-peak scan (AVX2) against the scalar one, range bits and count:
// random log spectra with peaks just over and under the 1.5 rise, plateaus, spectra without a
// peak or a valley, peaks below the first-peak floor, NaNs, and zeros of both signs (the sign
// of a zero extreme is the first one the scalar scan meets).
TEST(LogSpectrum, VectorProminentPeakScanMatchesTheScalarOne) {
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        if (form->prominentPeakRange == &ProminentPeakRange) continue;
        SCOPED_TRACE(form->name);
        std::mt19937 random(31);
        std::uniform_int_distribution<int> level(0, 6);
        std::uniform_real_distribution<float> smooth(0.0f, 12.0f);
        std::uniform_int_distribution<int> bin(0, 311);
        for (int32_t trial = 0; trial < 600; ++trial) {
            std::vector<float> v(512, 0.0f);
            const int kind = trial % 6;
            for (int32_t i = 0; i < 312; ++i) {
                if (kind == 0) v[i] = smooth(random);
                if (kind == 1) v[i] = 0.75f * static_cast<float>(level(random));  // rises of 1.5
                if (kind == 2) v[i] = static_cast<float>(i);                      // no peak
                if (kind == 3) v[i] = -3.0f * static_cast<float>(level(random));  // below -10
                if (kind == 4) v[i] = (i % 5 == 2) ? 11.6f : 10.0f;  // over the floor, no valley
                if (kind == 5) v[i] = static_cast<float>(level(random) % 3);  // zeros
            }
            if (trial % 4 == 1) v[bin(random)] = std::numeric_limits<float>::quiet_NaN();
            if (kind == 5 && trial % 4 == 3) v[bin(random)] = -0.0f;
            int32_t scalarCount = -7;
            int32_t vectorCount = -7;
            const float scalar = ProminentPeakRange(v.data(), &scalarCount);
            const float vector = form->prominentPeakRange(v.data(), &vectorCount);
            ASSERT_EQ(std::memcmp(&vector, &scalar, sizeof(float)), 0)
                << "trial " << trial << ": " << vector << " against " << scalar;
            ASSERT_EQ(vectorCount, scalarCount) << "trial " << trial;
        }
    }
}

// Each vector form's autocorrelation peak scan (AVX2, wasm SIMD) against the scalar one, lag lists
// included: noise-like and tonal correlations, plateaus, a zero two lags after a marked lag (the
// stop rule), NaNs, short scans, and thresholds that keep some peaks out or that rises equal.
TEST(AutocorrPeaks, VectorScanMatchesTheScalarOne) {
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        if (form->autocorrPeaks == &CountAutocorrPeaks) continue;
        SCOPED_TRACE(form->name);
        std::mt19937 random(29);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::uniform_int_distribution<int> step(0, 3);
        for (int32_t trial = 0; trial < 300; ++trial) {
            const int kind = trial % 5;
            std::vector<float> r(1024, 0.0f);
            for (int32_t i = 0; i < 1024; ++i) {
                if (kind == 0 || kind == 4) r[i] = uniform(random);
                if (kind == 1)
                    r[i] = std::cos(0.07f * static_cast<float>(i)) * (1.0f - i / 1200.0f);
                if (kind == 2) r[i] = static_cast<float>(step(random)) - 1.5f;
                if (kind == 3) r[i] = i < 200 + trial ? uniform(random) : 0.0f;
            }
            // NaNs, which the scalar tests never mark and which no neighbour's test passes.
            if (kind == 4) {
                for (int32_t i = 1 + trial % 7; i < 520; i += 37 + trial % 11) {
                    r[i] = std::numeric_limits<float>::quiet_NaN();
                }
            }
            const int32_t n = trial % 3 == 0 ? 512 : 20 + trial;
            // 1 is the rise of many plateau peaks exactly: counted only above it.
            const float thresholds[] = {0.0f, 0.3f, 1.0f};
            const float threshold = thresholds[(trial / 3) % 3];
            std::vector<int32_t> scalarLags(kMaxPeakLags, -1), vectorLags(kMaxPeakLags, -1);
            const int32_t scalar = CountAutocorrPeaks(r.data(), n, threshold, scalarLags.data());
            const int32_t vector = form->autocorrPeaks(r.data(), n, threshold, vectorLags.data());
            ASSERT_EQ(vector, scalar) << "trial " << trial;
            ASSERT_EQ(vectorLags, scalarLags) << "trial " << trial;
        }
    }
}

}  // namespace
}  // namespace pelvar
