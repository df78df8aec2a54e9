// AVX2 twin of CountAutocorrPeaks: the strict five-point peak and valley tests for eight lags
// per step, whose marked lags and their values are packed in order into one list without a
// branch; the rules then run over that list eight entries at a time (a peak counts when it
// rises more than the threshold above the latest valley, carried across the lanes; the counted
// lags packed out in order). A correlation with an exact zero, where the scalar form may stop
// at a marked lag whose value two lags on is zero, walks the list one entry at a time with the
// scalar form's rules. Integer results from the same comparisons, so exactly equal.
#include "analyzer/FrameMeasuresAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "analyzer/PeakScanParts.h"
#include "analyzer/ValleyCarryAvx2.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
// A marked lag's entry in the packed list: the lag below this bit, the bit set for a peak.
constexpr uint32_t kPeakFlag = 1u << 16;
constexpr uint32_t kLagBits = kPeakFlag - 1;

// For each 8-bit mask of marked lanes, the set lanes in increasing order (the rest zero) and
// how many there are: the permutation that packs a block's marked entries to its front.
struct LanePacking {
    uint8_t order[1 << kLanes][kLanes];
    uint8_t count[1 << kLanes];
};

constexpr LanePacking MakeLanePacking() {
    LanePacking packing{};
    for (int32_t mask = 0; mask < (1 << kLanes); ++mask) {
        int32_t n = 0;
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            if ((mask >> lane) & 1) packing.order[mask][n++] = static_cast<uint8_t>(lane);
        }
        packing.count[mask] = static_cast<uint8_t>(n);
    }
    return packing;
}

constexpr LanePacking kLanePacking = MakeLanePacking();

// Lags i..i+7 tested against r[i - 2 .. i + 9] and their marked entries and values stored, in
// order, from marked[count] and values[count] on (whole vectors are stored, so both need
// kLanes - 1 slots to spare); returns the new count. Exact is the scalar form's five
// comparisons; otherwise a lag is a peak when it exceeds the largest of its four neighbours and
// zero, and a valley when it is below the smallest, which is the same test unless a neighbour
// is a NaN: the maxima and minima may drop it and so mark a lag the scalar test does not (never
// the reverse). Every value the tests read is in a2 or b2, whose unordered lanes go into
// *unordered; the lanes of b2 that are zero (a possible stop two lags after a marked lag) go
// into *zero.
template <bool Exact>
inline int32_t PackMarks(const float* r, int32_t i, int32_t* marked, float* values, int32_t count,
                         __m256* unordered, __m256* zero) {
    const __m256 a2 = _mm256_loadu_ps(r + i - 2);
    const __m256 a1 = _mm256_loadu_ps(r + i - 1);
    const __m256 b1 = _mm256_loadu_ps(r + i + 1);
    const __m256 b2 = _mm256_loadu_ps(r + i + 2);
    const __m256 c = _mm256_loadu_ps(r + i);
    __m256 peak, valley;
    if (Exact) {
        peak = _mm256_and_ps(
            _mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(c, a2, _CMP_GT_OQ), _mm256_cmp_ps(c, a1, _CMP_GT_OQ)),
                _mm256_and_ps(_mm256_cmp_ps(c, b1, _CMP_GT_OQ), _mm256_cmp_ps(c, b2, _CMP_GT_OQ))),
            _mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GT_OQ));
        valley = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(c, a2, _CMP_LT_OQ), _mm256_cmp_ps(c, a1, _CMP_LT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(c, b1, _CMP_LT_OQ), _mm256_cmp_ps(c, b2, _CMP_LT_OQ)));
    } else {
        const __m256 highest = _mm256_max_ps(_mm256_max_ps(a2, a1), _mm256_max_ps(b1, b2));
        const __m256 lowest = _mm256_min_ps(_mm256_min_ps(a2, a1), _mm256_min_ps(b1, b2));
        peak = _mm256_cmp_ps(c, _mm256_max_ps(highest, _mm256_setzero_ps()), _CMP_GT_OQ);
        valley = _mm256_cmp_ps(c, lowest, _CMP_LT_OQ);
        *unordered = _mm256_or_ps(*unordered, _mm256_cmp_ps(a2, b2, _CMP_UNORD_Q));
    }
    *zero = _mm256_or_ps(*zero, _mm256_cmp_ps(b2, _mm256_setzero_ps(), _CMP_EQ_OQ));
    const uint32_t marks = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_or_ps(peak, valley)));
    const __m256i entries = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
        _mm256_and_si256(_mm256_castps_si256(peak), _mm256_set1_epi32(kPeakFlag)));
    const __m256i order = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLanePacking.order[marks])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(marked + count),
                        _mm256_permutevar8x32_epi32(entries, order));
    _mm256_storeu_ps(values + count, _mm256_permutevar8x32_ps(c, order));
    return count + kLanePacking.count[marks];
}

// The marked lags of 3..end-1 packed in order into marked, their values into values, and the
// next kLanes slots of both zeroed; returns how many. The lags past the last whole block are
// tested one at a time, the scalar way.
template <bool Exact>
inline int32_t PackAllMarks(const float* r, int32_t end, int32_t* marked, float* values,
                            __m256* unordered, __m256* zero) {
    int32_t count = 0;
    int32_t i = kFirstAutocorrLag;
    // The lags read r[i - 2 .. i + 9], within the n + 1 the contract allows.
    for (; i + kLanes <= end; i += kLanes)
        count = PackMarks<Exact>(r, i, marked, values, count, unordered, zero);
    bool zeroAfter = false;
    for (; i < end; ++i) {
        const float v = r[i];
        const bool peak =
            (v > r[i - 2]) & (v > r[i - 1]) & (v > r[i + 1]) & (v > r[i + 2]) & (v > 0.0f);
        const bool valley = (v < r[i - 2]) & (v < r[i - 1]) & (v < r[i + 1]) & (v < r[i + 2]);
        zeroAfter |= r[i + 2] == 0.0f;
        marked[count] = static_cast<int32_t>(static_cast<uint32_t>(i) | (peak ? kPeakFlag : 0u));
        values[count] = v;
        count += peak | valley;
    }
    if (zeroAfter) *zero = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(marked + count), _mm256_setzero_si256());
    _mm256_storeu_ps(values + count, _mm256_setzero_ps());
    return count;
}

// The scalar form's rules over `count` packed entries that no stop cuts short, eight at a time:
// each peak's latest valley before it in the list (0 before the first), its rise formed in
// double as the scalar comparison forms it, and the lags of the counted peaks packed in order
// into lags (from lags[counted]; kLanes - 1 slots to spare). Returns the count of peaks.
inline int32_t CountRisingPeaks(const int32_t* marked, const float* values, int32_t count,
                                float threshold, int32_t* lags) {
    const __m256d limit = _mm256_set1_pd(threshold);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i peakFlag = _mm256_set1_epi32(kPeakFlag);
    __m256 latest = _mm256_setzero_ps();
    int32_t counted = 0;
    for (int32_t j = 0; j < count; j += kLanes) {
        const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marked + j));
        const __m256 value = _mm256_loadu_ps(values + j);
        const __m256i inList = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - j), laneIndex);
        const __m256i isPeak = _mm256_cmpeq_epi32(_mm256_and_si256(entries, peakFlag), peakFlag);
        const __m256 valley = _mm256_castsi256_ps(_mm256_andnot_si256(isPeak, inList));
        const __m256 before = LatestValleys(value, valley, latest);
        latest = TopLane(before);
        const RiseMasks rise = RisesAbove(value, before, limit);
        const uint32_t rises = static_cast<uint32_t>(_mm256_movemask_pd(rise.low)) |
                               (static_cast<uint32_t>(_mm256_movemask_pd(rise.high)) << 4);
        const uint32_t peaks = static_cast<uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(isPeak, inList))));
        const uint32_t take = rises & peaks;
        const __m256i order = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLanePacking.order[take])));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(lags + (counted < kMaxPeakLags ? counted : kMaxPeakLags)),
            _mm256_permutevar8x32_epi32(_mm256_and_si256(entries, _mm256_set1_epi32(kLagBits)),
                                        order));
        counted += kLanePacking.count[take];
    }
    return counted;
}

}  // namespace

// Marking costs no branch that depends on the data, and neither do the rules: on noise-like
// correlations a loop over each block's marks, whose count varies from block to block,
// mispredicted about twenty branches a frame, and a walk over the marked lags one at a time
// waited on the chain through the latest valley. A correlation with a NaN among the values read
// is marked again with the exact tests.
int32_t CountAutocorrPeaksAvx2(const float* r, int32_t n, float threshold, int32_t* peakLags) {
    const int32_t end = n < kPeakScanLength ? n : kPeakScanLength;
    int32_t marked[kPeakScanLength + kLanes];
    float values[kPeakScanLength + kLanes];
    __m256 unordered = _mm256_setzero_ps();
    __m256 zero = _mm256_setzero_ps();
    int32_t count = PackAllMarks<false>(r, end, marked, values, &unordered, &zero);
    if (_mm256_movemask_ps(_mm256_or_ps(unordered, zero)) == 0) {
        int32_t lags[kMaxPeakLags + kLanes];
        const int32_t counted = CountRisingPeaks(marked, values, count, threshold, lags);
        const int32_t stored = counted < kMaxPeakLags ? counted : kMaxPeakLags;
        for (int32_t k = 0; k < stored; ++k) peakLags[k] = lags[k];
        return counted;
    }
    if (_mm256_movemask_ps(unordered) != 0)
        count = PackAllMarks<true>(r, end, marked, values, &unordered, &zero);
    AutocorrPeakRules rules(threshold);
    for (int32_t j = 0; j < count; ++j) {
        const uint32_t entry = static_cast<uint32_t>(marked[j]);
        if (!rules.Visit(r, static_cast<int32_t>(entry & kLagBits), (entry & kPeakFlag) != 0))
            break;
    }
    return FinishAutocorrPeaks(r, end, end, false, rules, peakLags);
}

}  // namespace pelvar

#endif
