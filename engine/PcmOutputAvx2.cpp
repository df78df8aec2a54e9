// AVX2 twin of InterleavePcm16Scalar. Clamping first makes every conversion exact and in
// range: above +32767 gives 32767, below -32767 gives -32767, and inside the range the
// truncating conversion is the scalar cast. max and min return their second operand for a
// NaN, which the unordered compare then zeroes. Each 32-bit lane packs the first channel's
// sample in its low half and the second's in its high half: one pair, in memory order.
#include "engine/PcmOutput.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "engine/SampleConversion.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;

inline __m256i Saturated(__m256 x) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-kSampleLimit)),
                                         _mm256_set1_ps(kSampleLimit));
    const __m256 isNan = _mm256_cmp_ps(x, x, _CMP_UNORD_Q);
    return _mm256_cvttps_epi32(_mm256_andnot_ps(isNan, clamped));
}

}  // namespace

void InterleavePcm16Avx2(const float* first, const float* second, int32_t count, int16_t* out) {
    int32_t i = 0;
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    for (; i + kLanes <= count; i += kLanes) {
        const __m256i a = Saturated(_mm256_loadu_ps(first + i));
        const __m256i b = Saturated(_mm256_loadu_ps(second + i));
        const __m256i pairs =
            _mm256_or_si256(_mm256_and_si256(a, lowHalf), _mm256_slli_epi32(b, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), pairs);
    }
    InterleavePcm16Scalar(first + i, second + i, count - i, out + 2 * i);
}

}  // namespace pelvar

#endif
