// AVX2 twin of SpreadBandsScalar: subbands j0 .. j0 + 7 side by side. Source subband i reaches
// lane j when i <= j + 5; the lanes it does not reach add an exact zero (their product is
// masked off, so even an infinite power adds nothing), which leaves their sums as the scalar
// form has them. Multiplies and adds stay separate, as in the scalar form.
#include "denoiser/BandSpreading.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
static_assert(kSubbandCount % kLanes == 0, "whole vectors of subbands");

}  // namespace

void SpreadBandsAvx2(const float* weights, const float* floor, const float* signalPower,
                     const float* noisePower, float* maskedSignal, float* maskedNoise) {
    const __m256i laneOffsets = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i none = _mm256_set1_epi32(-1);
    for (int32_t j0 = 0; j0 < kSubbandCount; j0 += kLanes) {
        __m256 signal = _mm256_set1_ps(1.0f);
        __m256 noise = signal;
        const int32_t reach = j0 + kLanes - 1 + kSpreadBelow;
        const int32_t last = reach < kSubbandCount - 1 ? reach : kSubbandCount - 1;
        // Sources up to j0 + 5 reach every lane.
        const int32_t allReached = j0 + kSpreadBelow < last ? j0 + kSpreadBelow : last;
        int32_t i = 0;
        for (; i <= allReached; ++i) {
            const __m256 w = _mm256_loadu_ps(weights + j0 - i + kSpreadBelow);
            signal = _mm256_add_ps(signal, _mm256_mul_ps(_mm256_broadcast_ss(signalPower + i), w));
            noise = _mm256_add_ps(noise, _mm256_mul_ps(_mm256_broadcast_ss(noisePower + i), w));
        }
        // Lane l holds j - i + 5 with j = j0 + l; the lane is reached while that is >= 0, and
        // only the weights of reached lanes are read.
        const __m256i distance0 =
            _mm256_add_epi32(laneOffsets, _mm256_set1_epi32(j0 + kSpreadBelow));
        for (; i <= last; ++i) {
            const __m256i reached =
                _mm256_cmpgt_epi32(_mm256_sub_epi32(distance0, _mm256_set1_epi32(i)), none);
            const __m256 mask = _mm256_castsi256_ps(reached);
            const __m256 w = _mm256_maskload_ps(weights + j0 - i + kSpreadBelow, reached);
            const __m256 s = _mm256_mul_ps(_mm256_broadcast_ss(signalPower + i), w);
            const __m256 n = _mm256_mul_ps(_mm256_broadcast_ss(noisePower + i), w);
            signal = _mm256_add_ps(signal, _mm256_and_ps(mask, s));
            noise = _mm256_add_ps(noise, _mm256_and_ps(mask, n));
        }
        const __m256 f = _mm256_loadu_ps(floor + j0);
        _mm256_storeu_ps(maskedSignal + j0, _mm256_add_ps(signal, f));
        _mm256_storeu_ps(maskedNoise + j0, _mm256_add_ps(noise, f));
    }
}

}  // namespace pelvar

#endif
