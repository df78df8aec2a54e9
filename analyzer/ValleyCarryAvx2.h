// The carry of a scan's latest valley across the eight lanes of an AVX2 vector and the rise of
// a value over it, which the prominent-peak scan (LogAvx2.cpp) and the autocorrelation scan's
// rules (FrameMeasuresAvx2.cpp) apply to lanes in order. Internal linkage only, and included only
// by files compiled with -mavx2.
#ifndef PELVAR_ANALYZER_VALLEYCARRYAVX2_H
#define PELVAR_ANALYZER_VALLEYCARRYAVX2_H

#include <immintrin.h>

namespace pelvar {

namespace {

// Each lane's latest valley at or before it: the value of the highest valley lane at or below
// it, or `carry` (the latest valley before the vector) where there is none. The valley values
// are pushed up the lanes by 1, 2 and 4, a lane keeping its own where it has one; a lane that
// is not a valley thus gets the latest valley before it.
inline __m256 LatestValleys(__m256 value, __m256 valley, __m256 carry) {
    __m256 has = valley;
    // `reached` clears the lanes a shift brings nothing to (a mask, not an immediate blend,
    // whose mask clang requires as a compile-time constant even through an inlined lambda).
    const auto shift = [&](__m256i from, __m256i reached) {
        const __m256 shiftedValue = _mm256_permutevar8x32_ps(value, from);
        const __m256 shiftedHas =
            _mm256_and_ps(_mm256_castsi256_ps(reached), _mm256_permutevar8x32_ps(has, from));
        value = _mm256_blendv_ps(shiftedValue, value, has);
        has = _mm256_or_ps(has, shiftedHas);
    };
    shift(_mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6),
          _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1));
    shift(_mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5),
          _mm256_setr_epi32(0, 0, -1, -1, -1, -1, -1, -1));
    shift(_mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3), _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1));
    return _mm256_blendv_ps(carry, value, has);
}

// The latest valley after the vector, for the next one: the top lane of LatestValleys.
inline __m256 TopLane(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(7));
}

// Whether value - before, formed in double as the scalar scans form it, exceeds limit: lanes
// 0..3 and 4..7 as two masks of double lanes.
struct RiseMasks {
    __m256d low;
    __m256d high;
};

inline RiseMasks RisesAbove(__m256 value, __m256 before, __m256d limit) {
    return {_mm256_cmp_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(value)),
                                        _mm256_cvtps_pd(_mm256_castps256_ps128(before))),
                          limit, _CMP_GT_OQ),
            _mm256_cmp_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(value, 1)),
                                        _mm256_cvtps_pd(_mm256_extractf128_ps(before, 1))),
                          limit, _CMP_GT_OQ)};
}

}  // namespace

}  // namespace pelvar

#endif
