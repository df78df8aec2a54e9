// SSE twin of the bracket step: four values compared against both bounds at once. SSE has no
// variable permutation to pack the kept lanes, so each lane is stored at the running end of
// the kept values and the end moves on by its bit of the mask, as in the scalar form. Exact:
// values are only moved, never combined.
#include "denoiser/LowerMedianSse.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include "denoiser/LowerMedian.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;
// Set bits of every 4-bit mask.
constexpr int32_t kBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

}  // namespace

int32_t BracketSse(const float* source, int32_t count, float low, float high, float* middle,
                   int32_t* belowCount) {
    const __m128 lo = _mm_set1_ps(low);
    const __m128 hi = _mm_set1_ps(high);
    int32_t m = 0;
    int32_t b = 0;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m128 v = _mm_loadu_ps(source + i);
        const __m128 under = _mm_cmplt_ps(v, lo);
        const int below = _mm_movemask_ps(under);
        const int inside = _mm_movemask_ps(_mm_andnot_ps(under, _mm_cmple_ps(v, hi)));
        _mm_store_ss(middle + m, v);
        m += inside & 1;
        _mm_store_ss(middle + m, _mm_shuffle_ps(v, v, 1));
        m += (inside >> 1) & 1;
        _mm_store_ss(middle + m, _mm_shuffle_ps(v, v, 2));
        m += (inside >> 2) & 1;
        _mm_store_ss(middle + m, _mm_shuffle_ps(v, v, 3));
        m += inside >> 3;
        b += kBitCount[below];
    }
    int32_t tailBelow = 0;
    m += BracketScalar(source + i, count - i, low, high, middle + m, &tailBelow);
    *belowCount = b + tailBelow;
    return m;
}

}  // namespace pelvar

#endif
