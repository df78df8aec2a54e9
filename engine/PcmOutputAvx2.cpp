// AVX2 twin of InterleavePcm16Scalar. Clamping first makes every conversion exact and in
// range: above +32767 gives 32767, below -32767 gives -32767, and inside the range the
// truncating conversion is the scalar cast. max and min return their second operand when one
// is a NaN, here the sample, so a NaN stays one and converts to 0x80000000, the one result
// whose low 16 bits are zero. Each 32-bit lane takes the first channel's sample in its low half
// and the second's, shifted, in its high half: one pair, in memory order, and a NaN silent.
#include "engine/PcmOutput.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "engine/SampleConversion.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;

inline __m256i Saturated(const float* x) {
    const __m256 clamped =
        _mm256_min_ps(_mm256_set1_ps(kSampleLimit),
                      _mm256_max_ps(_mm256_set1_ps(-kSampleLimit), _mm256_loadu_ps(x)));
    return _mm256_cvttps_epi32(clamped);
}

}  // namespace

void InterleavePcm16Avx2(const float* first, const float* second, int32_t count, int16_t* out) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m256i pairs = _mm256_blend_epi16(
            Saturated(first + i), _mm256_slli_epi32(Saturated(second + i), 16), 0xAA);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), pairs);
    }
    InterleavePcm16Scalar(first + i, second + i, count - i, out + 2 * i);
}

}  // namespace pelvar

#endif
