// AVX2+FMA natural logarithm for the log-spectrum pass. x = 2^e * m with m in [sqrt(1/2),
// sqrt(2)); ln x = e ln 2 + ln m, with ln m from the classic single-precision minimax
// polynomial in f = m - 1 (ln(1 + f) = f - f^2/2 + f^3 P(f)), and ln 2 split into a part
// exact in float and a small correction. Accurate to about one unit in the last place, which
// is rounding next to the library's logf.
//
// The spectrum sweep computes every bin's power, magnitude and logarithm in one pass, eight bins
// a step, with the arithmetic of MagnitudeAndPowerAvx2 (FramePassesAvx2.cpp: the power in
// double, rounded once to float as the scalar form does) and of AddOneAndLogAvx2 below, so its
// results are theirs to the bit.
#include "analyzer/LogAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include <cmath>

#include "analyzer/PeakScanParts.h"
#include "analyzer/ValleyCarryAvx2.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
constexpr float kSqrtHalf = 0.707106781186547524f;
constexpr float kLn2High = 0.693359375f;  // exact in float
constexpr float kLn2Low = -2.12194440e-4f;
constexpr float kP[9] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                         -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                         2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};

// The logarithm of a positive finite x.
inline __m256 LogOfFinite(__m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    // Exponent and a mantissa in [0.5, 1).
    __m256 e =
        _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(126)));
    __m256 m = _mm256_castsi256_ps(_mm256_or_si256(
        _mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F000000)));
    // Into [sqrt(1/2), sqrt(2)): below sqrt(1/2) double m and take one from e.
    const __m256 small = _mm256_cmp_ps(m, _mm256_set1_ps(kSqrtHalf), _CMP_LT_OQ);
    e = _mm256_sub_ps(e, _mm256_and_ps(small, _mm256_set1_ps(1.0f)));
    const __m256 f = _mm256_sub_ps(_mm256_add_ps(m, _mm256_and_ps(small, m)), _mm256_set1_ps(1.0f));
    const __m256 z = _mm256_mul_ps(f, f);
    __m256 p = _mm256_set1_ps(kP[0]);
    for (int32_t i = 1; i < 9; ++i) p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(kP[i]));
    __m256 y = _mm256_mul_ps(_mm256_mul_ps(p, f), z);
    y = _mm256_fmadd_ps(e, _mm256_set1_ps(kLn2Low), y);
    y = _mm256_fnmadd_ps(_mm256_set1_ps(0.5f), z, y);
    __m256 result = _mm256_add_ps(f, y);
    return _mm256_fmadd_ps(e, _mm256_set1_ps(kLn2High), result);
}

// Infinities and NaNs come back as they are.
inline __m256 Log(__m256 x) {
    const __m256 special =
        _mm256_or_ps(_mm256_cmp_ps(x, x, _CMP_UNORD_Q),
                     _mm256_cmp_ps(x, _mm256_set1_ps(__builtin_huge_valf()), _CMP_EQ_OQ));
    return _mm256_blendv_ps(LogOfFinite(x), x, special);
}

// The same for x at least 1 or a NaN (a magnitude plus one), where the special values are
// those not below infinity.
inline __m256 LogOfAtLeastOne(__m256 x) {
    const __m256 special = _mm256_cmp_ps(x, _mm256_set1_ps(__builtin_huge_valf()), _CMP_NLT_UQ);
    return _mm256_blendv_ps(LogOfFinite(x), x, special);
}

// Bins k..k+7 of a packed spectrum (k > 0; for k = 0 lane 0 is the sum of DC and Nyquist):
// their powers into the packed power slots 2k..2k+15 (the imaginary slots zero), and their
// magnitudes returned.
inline __m256 PowersAndMagnitudes(const float* spectrum, int32_t k, float* power) {
    const float* bins = spectrum + 2 * k;
    const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(bins));
    const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(bins + 4));
    const __m256d c = _mm256_cvtps_pd(_mm_loadu_ps(bins + 8));
    const __m256d d = _mm256_cvtps_pd(_mm_loadu_ps(bins + 12));
    // (p0, p2, p1, p3) and (p4, p6, p5, p7), each a sum of two exact squares rounded once.
    const __m128 low = _mm256_cvtpd_ps(_mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)));
    const __m128 high = _mm256_cvtpd_ps(_mm256_hadd_pd(_mm256_mul_pd(c, c), _mm256_mul_pd(d, d)));
    const __m256 p = _mm256_permute_ps(_mm256_set_m128(high, low), _MM_SHUFFLE(3, 1, 2, 0));
    // Zero-extending each 32-bit power to 64 bits puts a zero in every imaginary slot.
    const __m256i bits = _mm256_castps_si256(p);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(power + 2 * k),
                        _mm256_cvtepu32_epi64(_mm256_castsi256_si128(bits)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(power + 2 * k + kLanes),
                        _mm256_cvtepu32_epi64(_mm256_extracti128_si256(bits, 1)));
    return _mm256_sqrt_ps(p);
}

// A bin below kLogBins: its plain magnitude, the magnitude plus one and its logarithm.
inline void StoreLogBins(__m256 m, int32_t k, float* magnitude, float* plainMagnitude,
                         float* logMagnitude) {
    const __m256 raised = _mm256_add_ps(m, _mm256_set1_ps(1.0f));
    _mm256_storeu_ps(plainMagnitude + k, m);
    _mm256_storeu_ps(magnitude + k, raised);
    _mm256_storeu_ps(logMagnitude + k, LogOfAtLeastOne(raised));
}

// A bin from kLogBins up: the magnitude twice and a zero logarithm.
inline void StoreUpperBins(__m256 m, int32_t k, float* magnitude, float* plainMagnitude,
                           float* logMagnitude) {
    _mm256_storeu_ps(plainMagnitude + k, m);
    _mm256_storeu_ps(magnitude + k, m);
    _mm256_storeu_ps(logMagnitude + k, _mm256_setzero_ps());
}

// Bins i..i+7 of a log spectrum: their values, which are strict peaks and valleys over their
// two neighbours (read from v[i - 1 .. i + 8]; a NaN is neither and makes no neighbour one),
// with the peaks and valleys or-ed into *anyPeak and *anyValley.
struct BinTests {
    __m256 value;
    __m256 peak;
    __m256 valley;
};

inline BinTests TestBins(const float* v, int32_t i, __m256* anyPeak, __m256* anyValley) {
    const __m256 c = _mm256_loadu_ps(v + i);
    const __m256 left = _mm256_loadu_ps(v + i - 1);
    const __m256 right = _mm256_loadu_ps(v + i + 1);
    const __m256 peak =
        _mm256_and_ps(_mm256_cmp_ps(left, c, _CMP_LT_OQ), _mm256_cmp_ps(right, c, _CMP_LT_OQ));
    const __m256 valley =
        _mm256_and_ps(_mm256_cmp_ps(left, c, _CMP_GT_OQ), _mm256_cmp_ps(right, c, _CMP_GT_OQ));
    *anyPeak = _mm256_or_ps(*anyPeak, peak);
    *anyValley = _mm256_or_ps(*anyValley, valley);
    return {c, peak, valley};
}

static_assert(kLogBins % kLanes == 0 && kSpectrumBins % kLanes == 0, "whole steps of bins");

// The log peak-valley scan's lanes: each lane's highest peak so far with its first bin (0 at bin
// -1 before any: a peak that counts is above 0) and its lowest valley.
struct PeakLanes {
    __m256 maxPeak = _mm256_setzero_ps();
    __m256i peakAt = _mm256_set1_epi32(-1);
    __m256 minValley = _mm256_set1_ps(kNoValleyYet);
};

// Lane by lane the scalar scan's choice between two lanes' findings: the higher peak, or of
// two as high the one at the earlier bin (so a lane without a peak loses to one with), and the
// lower valley (valleys are never NaNs; a zero's sign does not reach the range, whose peak is
// never below 0).
inline PeakLanes MergePeakLanes(const PeakLanes& a, const PeakLanes& b) {
    const __m256i earlier = _mm256_and_si256(_mm256_cmpgt_epi32(a.peakAt, b.peakAt),
                                             _mm256_cmpgt_epi32(b.peakAt, _mm256_set1_epi32(-1)));
    const __m256 takeB = _mm256_or_ps(_mm256_cmp_ps(b.maxPeak, a.maxPeak, _CMP_GT_OQ),
                                      _mm256_and_ps(_mm256_cmp_ps(b.maxPeak, a.maxPeak, _CMP_EQ_OQ),
                                                    _mm256_castsi256_ps(earlier)));
    PeakLanes merged;
    merged.maxPeak = _mm256_blendv_ps(a.maxPeak, b.maxPeak, takeB);
    merged.peakAt = _mm256_blendv_epi8(a.peakAt, b.peakAt, _mm256_castps_si256(takeB));
    merged.minValley = _mm256_min_ps(b.minValley, a.minValley);
    return merged;
}

inline PeakLanes Permuted(const PeakLanes& lanes, __m256i order) {
    PeakLanes moved;
    moved.maxPeak = _mm256_permutevar8x32_ps(lanes.maxPeak, order);
    moved.peakAt = _mm256_permutevar8x32_epi32(lanes.peakAt, order);
    moved.minValley = _mm256_permutevar8x32_ps(lanes.minValley, order);
    return moved;
}

}  // namespace

void MeasureSpectrumAvx2(const float* spectrum, float* power, float* magnitude,
                         float* plainMagnitude, float* logMagnitude) {
    // Bin 0 is the DC entry alone; the Nyquist entry has a power slot only.
    const double dc = spectrum[0];
    const double nyquist = spectrum[1];
    const __m256 first = PowersAndMagnitudes(spectrum, 0, power);
    power[0] = static_cast<float>(dc * dc);
    power[1] = static_cast<float>(nyquist * nyquist);
    StoreLogBins(_mm256_blend_ps(first, _mm256_set1_ps(std::fabs(spectrum[0])), 0x01), 0, magnitude,
                 plainMagnitude, logMagnitude);
    int32_t k = kLanes;
    for (; k < kLogBins; k += kLanes) {
        StoreLogBins(PowersAndMagnitudes(spectrum, k, power), k, magnitude, plainMagnitude,
                     logMagnitude);
    }
    for (; k < kSpectrumBins - kLanes; k += kLanes) {
        StoreUpperBins(PowersAndMagnitudes(spectrum, k, power), k, magnitude, plainMagnitude,
                       logMagnitude);
    }
    // The top bin is never computed: power slots zero, magnitude 0.
    const __m256 last = PowersAndMagnitudes(spectrum, k, power);
    StoreUpperBins(_mm256_blend_ps(last, _mm256_setzero_ps(), 0x80), k, magnitude, plainMagnitude,
                   logMagnitude);
    power[2 * (kSpectrumBins - 1)] = 0.0f;
}

void AddOneAndLogAvx2(float* magnitude, float* logMagnitude, int32_t count) {
    int32_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        const __m256 x = _mm256_add_ps(_mm256_loadu_ps(magnitude + k), _mm256_set1_ps(1.0f));
        _mm256_storeu_ps(magnitude + k, x);
        _mm256_storeu_ps(logMagnitude + k, Log(x));
    }
    AddOneAndLog(magnitude + k, logMagnitude + k, count - k);
}

// Lane by lane the scan of the scalar form: the highest peak so far with its first bin, the
// lowest valley; then the lanes are merged, the highest value winning and the lowest bin
// among equal ones, which is the scalar scan's first bin of the highest peak. The last step
// starts eight bins before the end, overlapping the one before it: a bin seen twice changes
// nothing (each lane still meets its bins in increasing order, and a repeated lowest valley
// or highest peak is the same value at the same bin), and no step needs a mask.
float LogPeakValleyRangeAvx2(const float* v, int32_t* peakBin) {
    constexpr int32_t kFirst = 2;
    constexpr int32_t kEnd = 300;  // bins 2..299
    constexpr int32_t kLast = kEnd - kLanes;
    // Two sets of lanes take the steps in turn, so that a step does not wait on the one
    // before; each lane still meets its bins in increasing order, and the sets are merged by
    // the rule that merges lanes.
    PeakLanes even;
    PeakLanes odd;
    __m256 anyPeak = _mm256_setzero_ps();
    __m256 anyValley = _mm256_setzero_ps();
    const __m256 noValley = _mm256_set1_ps(kNoValleyYet);
    const auto step = [&](PeakLanes& lanes, int32_t i, __m256i bins) {
        const BinTests bin = TestBins(v, i, &anyPeak, &anyValley);
        const __m256 c = bin.value;
        const __m256 peak = bin.peak;
        const __m256 valley = bin.valley;
        const __m256 higher = _mm256_and_ps(peak, _mm256_cmp_ps(c, lanes.maxPeak, _CMP_GT_OQ));
        lanes.maxPeak = _mm256_blendv_ps(lanes.maxPeak, c, higher);
        lanes.peakAt = _mm256_blendv_epi8(lanes.peakAt, bins, _mm256_castps_si256(higher));
        // A valley is never a NaN (its comparisons hold), and on a tie the minimum keeps the
        // earlier value, as the scalar scan does.
        lanes.minValley = _mm256_min_ps(_mm256_blendv_ps(noValley, c, valley), lanes.minValley);
    };
    const __m256i laneOffsets = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stepBins = _mm256_set1_epi32(kLanes);
    __m256i bins = _mm256_add_epi32(_mm256_set1_epi32(kFirst), laneOffsets);
    int32_t i = kFirst;
    for (; i + kLanes < kLast; i += 2 * kLanes) {
        step(even, i, bins);
        bins = _mm256_add_epi32(bins, stepBins);
        step(odd, i + kLanes, bins);
        bins = _mm256_add_epi32(bins, stepBins);
    }
    if (i < kLast) step(even, i, bins);
    step(odd, kLast, _mm256_add_epi32(_mm256_set1_epi32(kLast), laneOffsets));
    // The two sets, then the lanes, merged in three shuffle steps: every lane ends with the
    // choice over all of them.
    PeakLanes all = MergePeakLanes(even, odd);
    all = MergePeakLanes(all, Permuted(all, _mm256_setr_epi32(4, 5, 6, 7, 0, 1, 2, 3)));
    all = MergePeakLanes(all, Permuted(all, _mm256_setr_epi32(2, 3, 0, 1, 6, 7, 4, 5)));
    all = MergePeakLanes(all, Permuted(all, _mm256_setr_epi32(1, 0, 3, 2, 5, 4, 7, 6)));
    const float best = _mm256_cvtss_f32(all.maxPeak);
    const int32_t bestAt = _mm256_cvtsi256_si32(all.peakAt);
    const float lowest = _mm256_cvtss_f32(all.minValley);
    if (bestAt >= 0) *peakBin = bestAt;
    const bool hasPeak = _mm256_movemask_ps(anyPeak) != 0;
    const bool hasValley = _mm256_movemask_ps(anyValley) != 0;
    return hasPeak && hasValley ? best - lowest : kMissingRange;
}

// Lane by lane the scan of the scalar form: the highest peak and lowest valley, merged across
// lanes at the end (peaks and valleys are never NaNs, so any order finds the same extremes; a
// negative zero anywhere, whose sign the scalar form takes from the first extreme it meets,
// is left to the scalar form). A peak's latest valley is carried across the lanes in three
// shift steps, and across steps in the top lane, so the rule needs no sequential walk; the
// rise is formed in double, as the scalar form forms it.
float ProminentPeakRangeAvx2(const float* v, int32_t* count) {
    constexpr int32_t kFirst = 3;
    constexpr int32_t kEnd = 299;  // bins 3..298
    static_assert((kEnd - kFirst) % kLanes == 0, "whole steps of bins");
    __m256 maxPeak = _mm256_set1_ps(kProminentFirstPeak);
    __m256 minValley = _mm256_set1_ps(kNoValleyYet);
    __m256 anyPeak = _mm256_setzero_ps();
    __m256 anyValley = _mm256_setzero_ps();
    __m256i negativeZero = _mm256_setzero_si256();
    __m256 latest = _mm256_set1_ps(kProminentFloor);  // the latest valley before the step
    __m256i rises = _mm256_setzero_si256();           // four 64-bit counts
    const __m256i signBit = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m256d rise = _mm256_set1_pd(kProminentRise);
    for (int32_t i = kFirst; i < kEnd; i += kLanes) {
        const BinTests bin = TestBins(v, i, &anyPeak, &anyValley);
        const __m256 c = bin.value;
        const __m256 peak = bin.peak;
        const __m256 valley = bin.valley;
        negativeZero =
            _mm256_or_si256(negativeZero, _mm256_cmpeq_epi32(_mm256_castps_si256(c), signBit));
        maxPeak = _mm256_blendv_ps(maxPeak, c,
                                   _mm256_and_ps(peak, _mm256_cmp_ps(c, maxPeak, _CMP_GT_OQ)));
        minValley = _mm256_blendv_ps(
            minValley, c, _mm256_and_ps(valley, _mm256_cmp_ps(c, minValley, _CMP_LT_OQ)));
        // A peak lane is no valley, so its value here is the latest valley before it.
        const __m256 before = LatestValleys(c, valley, latest);
        latest = TopLane(before);
        const __m256i peakBits = _mm256_castps_si256(peak);
        const RiseMasks prominent = RisesAbove(c, before, rise);
        rises = _mm256_sub_epi64(
            rises, _mm256_and_si256(_mm256_castpd_si256(prominent.low),
                                    _mm256_cvtepi32_epi64(_mm256_castsi256_si128(peakBits))));
        rises = _mm256_sub_epi64(
            rises, _mm256_and_si256(_mm256_castpd_si256(prominent.high),
                                    _mm256_cvtepi32_epi64(_mm256_extracti128_si256(peakBits, 1))));
    }
    if (_mm256_movemask_epi8(negativeZero) != 0) return ProminentPeakRange(v, count);
    alignas(32) float peaks[kLanes];
    alignas(32) float valleys[kLanes];
    alignas(32) int64_t counts[kLanes / 2];
    _mm256_store_ps(peaks, maxPeak);
    _mm256_store_ps(valleys, minValley);
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), rises);
    float best = kProminentFirstPeak;
    float lowest = kNoValleyYet;
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        best = peaks[lane] > best ? peaks[lane] : best;
        lowest = valleys[lane] < lowest ? valleys[lane] : lowest;
    }
    *count = static_cast<int32_t>((counts[0] + counts[1]) + (counts[2] + counts[3]));
    const bool hasPeak = _mm256_movemask_ps(anyPeak) != 0;
    const bool hasValley = _mm256_movemask_ps(anyValley) != 0;
    return hasPeak && hasValley ? best - lowest : kMissingRange;
}

}  // namespace pelvar

#endif
