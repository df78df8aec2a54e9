// AVX2 twins of the analyzer's passes MeanAbsLevel, MagnitudeAndPower, PeriodicityPeak and
// SnapshotMean (FrameMeasures.h), each giving the scalar form's result to the bit:
// - the mean level keeps the scalar form's four double sums, one per lane, in the same order;
// - a bin's power is re^2 + im^2 in double, where the square of a float is exact, so the
//   horizontal add of the squares is the scalar sum, rounded to float the same way, and the
//   single-precision square root is correctly rounded in both forms;
// - the periodicity peak is a maximum, which any order finds; only a maximum of zero could
//   differ (in the sign the scalar form keeps first), and that case runs the scalar loop;
// - the snapshot mean adds in each lane what the scalar form adds, in the same order.
#include "analyzer/FrameMeasuresAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "analyzer/BandSums.h"
#include "analyzer/FrameMeasures.h"
#include "analyzer/PeakScanParts.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
constexpr int32_t kDoubleLanes = 4;

inline __m128 AbsoluteValues(__m128 v) {
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

}  // namespace

float MeanAbsLevelAvx2(const float* frame) {
    __m256d sums = _mm256_setzero_pd();
    for (int32_t i = 0; i < kFrameLength; i += kDoubleLanes) {
        sums = _mm256_add_pd(sums, _mm256_cvtps_pd(AbsoluteValues(_mm_loadu_ps(frame + i))));
    }
    alignas(32) double lanes[kDoubleLanes];
    _mm256_store_pd(lanes, sums);
    const double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    return static_cast<float>(sum / kFrameLength);
}

void MagnitudeAndPowerAvx2(const float* spectrum, float* power, float* magnitude) {
    const __m256i evenSlots = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    int32_t k = 1;
    for (; k + kDoubleLanes <= kSpectrumBins - 1; k += kDoubleLanes) {
        const __m256 bins = _mm256_loadu_ps(spectrum + 2 * k);
        const __m256d first = _mm256_cvtps_pd(_mm256_castps256_ps128(bins));
        const __m256d second = _mm256_cvtps_pd(_mm256_extractf128_ps(bins, 1));
        // (p[k], p[k + 2], p[k + 1], p[k + 3])
        const __m256d sums =
            _mm256_hadd_pd(_mm256_mul_pd(first, first), _mm256_mul_pd(second, second));
        const __m128 shuffled = _mm256_cvtpd_ps(sums);
        const __m128 p = _mm_shuffle_ps(shuffled, shuffled, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_ps(magnitude + k, _mm_sqrt_ps(p));
        // The even slots take the powers; the odd ones keep what they held.
        const __m256 spread = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(p), evenSlots);
        const __m256 held = _mm256_loadu_ps(power + 2 * k);
        _mm256_storeu_ps(power + 2 * k, _mm256_blend_ps(held, spread, 0x55));
    }
    MagnitudeAndPowerFrom(spectrum, power, magnitude, k);
}

void CriticalBandSumsAvx2(const float* magnitude, const int32_t* bandEdges, float* bandSum) {
    SumCriticalBands(magnitude, bandEdges, bandSum);
}

void SnapshotMeanAvx2(const float* first, const float* second, const float* third,
                      const float* fourth, float* mean) {
    const __m256d factor = _mm256_set1_pd(kSnapshotMeanFactor);
    static_assert(kSpectrumBins % kDoubleLanes == 0, "whole steps of bins");
    for (int32_t k = 0; k < kSpectrumBins; k += kDoubleLanes) {
        __m256d sum = _mm256_add_pd(_mm256_setzero_pd(), _mm256_cvtps_pd(_mm_loadu_ps(first + k)));
        sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm_loadu_ps(second + k)));
        sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm_loadu_ps(third + k)));
        sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm_loadu_ps(fourth + k)));
        _mm_storeu_ps(mean + k, _mm256_cvtpd_ps(_mm256_mul_pd(factor, sum)));
    }
}

float PeriodicityPeakAvx2(const float* r) {
    // The first negative lag, eight lags per test.
    int32_t m = 1;
    int32_t firstNegative = kSpectrumBins;
    for (; m + kLanes <= kSpectrumBins; m += kLanes) {
        const int mask = _mm256_movemask_ps(
            _mm256_cmp_ps(_mm256_loadu_ps(r + m), _mm256_setzero_ps(), _CMP_LT_OQ));
        if (mask != 0) {
            firstNegative = m + __builtin_ctz(static_cast<unsigned>(mask));
            break;
        }
    }
    if (firstNegative == kSpectrumBins) firstNegative = FirstNegativeLagFrom(r, m);
    if (firstNegative == kSpectrumBins) return kNoPeriodicity;
    // max(value, best) keeps best when value is NaN, as the scalar comparison does. Four
    // maxima side by side, so that the steps do not wait on one chain; merged, no NaN is left
    // in them, and any order of maxima finds the same one.
    const __m256 none = _mm256_set1_ps(kNoPeriodicity);
    __m256 best = none;
    __m256 best1 = none;
    __m256 best2 = none;
    __m256 best3 = none;
    m = firstNegative;
    for (; m + 4 * kLanes <= kSpectrumBins; m += 4 * kLanes) {
        best = _mm256_max_ps(_mm256_loadu_ps(r + m), best);
        best1 = _mm256_max_ps(_mm256_loadu_ps(r + m + kLanes), best1);
        best2 = _mm256_max_ps(_mm256_loadu_ps(r + m + 2 * kLanes), best2);
        best3 = _mm256_max_ps(_mm256_loadu_ps(r + m + 3 * kLanes), best3);
    }
    for (; m + kLanes <= kSpectrumBins; m += kLanes)
        best = _mm256_max_ps(_mm256_loadu_ps(r + m), best);
    best = _mm256_max_ps(_mm256_max_ps(best, best1), _mm256_max_ps(best2, best3));
    alignas(32) float lanes[kLanes];
    _mm256_store_ps(lanes, best);
    return FinishPeriodicityPeak(r, lanes, kLanes, m);
}

}  // namespace pelvar

#endif
