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

}  // namespace

int32_t CountAutocorrPeaksAvx2(const float* r, int32_t n, float threshold, int32_t* peakLags) {
    const int32_t end = n < kPeakScanLength ? n : kPeakScanLength;
    AutocorrPeakRules rules;
    int32_t i = kFirstAutocorrLag;
    bool going = true;
    // Eight lags read r[i - 2 .. i + 9], within the n + 1 the contract allows.
    for (; going && i + kLanes <= end; i += kLanes) {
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
        const uint32_t peaks = static_cast<uint32_t>(_mm256_movemask_ps(peak));
        uint32_t marks = peaks | static_cast<uint32_t>(_mm256_movemask_ps(valley));
        while (marks != 0 && going) {
            const int32_t k = __builtin_ctz(marks);
            marks &= marks - 1;
            going = rules.Visit(r, i + k, ((peaks >> k) & 1u) != 0, threshold);
        }
    }
    return FinishAutocorrPeaks(r, i, end, going, threshold, rules, peakLags);
}

}  // namespace pelvar

#endif
