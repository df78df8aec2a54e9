// AVX2 twin of CountAutocorrPeaks: the strict five-point peak and valley tests for eight lags
// per step give two bit masks, whose set bits are visited in order with the same rules as the
// scalar form (stop at a marked lag whose value two lags on is zero; a peak counts when it
// rises more than the threshold above the latest valley). Integer results, so exactly equal.
#include "analyzer/FrameMeasuresAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "analyzer/PeakScanParts.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;

// The exact five-point tests of the scalar form: for a block whose lags see a NaN.
inline void ExactMarks(const float* r, int32_t i, uint32_t* peaks, uint32_t* marks) {
    const __m256 c = _mm256_loadu_ps(r + i);
    const __m256 a2 = _mm256_loadu_ps(r + i - 2);
    const __m256 a1 = _mm256_loadu_ps(r + i - 1);
    const __m256 b1 = _mm256_loadu_ps(r + i + 1);
    const __m256 b2 = _mm256_loadu_ps(r + i + 2);
    const __m256 peak = _mm256_and_ps(
        _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(c, a2, _CMP_GT_OQ), _mm256_cmp_ps(c, a1, _CMP_GT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(c, b1, _CMP_GT_OQ), _mm256_cmp_ps(c, b2, _CMP_GT_OQ))),
        _mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GT_OQ));
    const __m256 valley = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(c, a2, _CMP_LT_OQ), _mm256_cmp_ps(c, a1, _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(c, b1, _CMP_LT_OQ), _mm256_cmp_ps(c, b2, _CMP_LT_OQ)));
    *peaks = static_cast<uint32_t>(_mm256_movemask_ps(peak));
    *marks = *peaks | static_cast<uint32_t>(_mm256_movemask_ps(valley));
}

// The marks of lags i..i+7 against the largest and smallest of their neighbours (read from
// r[i - 2 .. i + 9]); the exact tests again where a value they read is a NaN.
inline void MarkLags(const float* r, int32_t i, uint32_t* peaks, uint32_t* marks) {
    const __m256 a2 = _mm256_loadu_ps(r + i - 2);
    const __m256 a1 = _mm256_loadu_ps(r + i - 1);
    const __m256 b1 = _mm256_loadu_ps(r + i + 1);
    const __m256 b2 = _mm256_loadu_ps(r + i + 2);
    const __m256 c = _mm256_loadu_ps(r + i);
    const __m256 highest = _mm256_max_ps(_mm256_max_ps(a2, a1), _mm256_max_ps(b1, b2));
    const __m256 lowest = _mm256_min_ps(_mm256_min_ps(a2, a1), _mm256_min_ps(b1, b2));
    // Above the largest neighbour and above zero: above the larger of the two.
    const __m256 peak = _mm256_cmp_ps(c, _mm256_max_ps(highest, _mm256_setzero_ps()), _CMP_GT_OQ);
    *peaks = static_cast<uint32_t>(_mm256_movemask_ps(peak));
    *marks =
        *peaks | static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(c, lowest, _CMP_LT_OQ)));
    // a2 and b2 together cover every value the tests read.
    if (*marks != 0 && _mm256_movemask_ps(_mm256_cmp_ps(a2, b2, _CMP_UNORD_Q)) != 0) {
        ExactMarks(r, i, peaks, marks);
    }
}

}  // namespace

// A lag is a strict peak when it exceeds the largest of its four neighbours and a strict valley
// when it is below the smallest, which takes four minima and maxima instead of eight
// comparisons. That is the scalar test exactly unless a neighbour is a NaN, which the maxima
// and minima may drop and so mark a lag the scalar test does not (never the reverse: a lag the
// scalar test marks has four ordered neighbours); a marked block whose lags see a NaN is
// tested again the scalar way. Sixteen lags a round, then eight, then the scalar tail.
int32_t CountAutocorrPeaksAvx2(const float* r, int32_t n, float threshold, int32_t* peakLags) {
    const int32_t end = n < kPeakScanLength ? n : kPeakScanLength;
    AutocorrPeakRules rules(threshold);
    int32_t i = kFirstAutocorrLag;
    bool going = true;
    // The lags read r[i - 2 .. i + 2 + lags], within the n + 1 the contract allows.
    for (; going && i + 2 * kLanes <= end; i += 2 * kLanes) {
        uint32_t lowPeaks, lowMarks, highPeaks, highMarks;
        MarkLags(r, i, &lowPeaks, &lowMarks);
        MarkLags(r, i + kLanes, &highPeaks, &highMarks);
        const uint32_t marks = lowMarks | (highMarks << kLanes);
        if (marks != 0) {
            going = rules.VisitMarks(r, i, marks, lowPeaks | (highPeaks << kLanes));
        }
    }
    if (going && i + kLanes <= end) {
        uint32_t peaks, marks;
        MarkLags(r, i, &peaks, &marks);
        going = rules.VisitMarks(r, i, marks, peaks);
        i += kLanes;
    }
    return FinishAutocorrPeaks(r, i, end, going, rules, peakLags);
}

}  // namespace pelvar

#endif
