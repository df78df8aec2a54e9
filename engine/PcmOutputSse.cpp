// SSE2 twin of InterleavePcm16Scalar, on the same lines as the AVX2 form (PcmOutputAvx2.cpp):
// clamped in float with the sample as the second operand of max and min, so a NaN stays one
// and converts to 0x80000000, whose low half is zero; each 32-bit lane then takes the first
// channel's sample in its low half and the second's, shifted, in its high half. Only where
// the compiler targets SSE2 (every 64-bit x86 build); elsewhere the SSE form keeps the scalar
// conversion.
#include "engine/PcmOutput.h"

#if PELVAR_HAVE_PCM_SSE2

#include <emmintrin.h>

#include "engine/SampleConversion.h"
#include "engine/StrideRuns.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;

inline __m128i Saturated(const float* x) {
    const __m128 clamped = _mm_min_ps(_mm_set1_ps(kSampleLimit),
                                      _mm_max_ps(_mm_set1_ps(-kSampleLimit), _mm_loadu_ps(x)));
    return _mm_cvttps_epi32(clamped);
}

}  // namespace

void InterleavePcm16Sse2(const float* first, const float* second, int32_t count, int16_t* out) {
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    const auto step = [&](int32_t i) {
        const __m128i pairs = _mm_or_si128(_mm_and_si128(Saturated(first + i), lowHalf),
                                           _mm_slli_epi32(Saturated(second + i), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), pairs);
    };
    const int32_t i = RunWholeStrides<kLanes>(count, step);
    InterleavePcm16Scalar(first + i, second + i, count - i, out + 2 * i);
}

}  // namespace pelvar

#endif
