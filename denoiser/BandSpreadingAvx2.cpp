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

namespace {

// Lanes first .. 7 reached: all bits set from lane `first` on.
struct ReachMasks {
    alignas(32) int32_t bits[kLanes][kLanes];
    constexpr ReachMasks() : bits() {
        for (int32_t first = 0; first < kLanes; ++first) {
            for (int32_t lane = first; lane < kLanes; ++lane) bits[first][lane] = -1;
        }
    }
};
constexpr ReachMasks kReach;

// Subbands J0 .. J0 + 7; a constant J0 gives loops of known length, which the compiler lays
// out without loop counters.
template <int32_t J0, bool kWithNoise>
inline void SpreadBlock(const float* weights, const float* floor, const float* signalPower,
                        const float* noisePower, float* maskedSignal, float* maskedNoise) {
    constexpr int32_t reach = J0 + kLanes - 1 + kSpreadBelow;
    constexpr int32_t last = reach < kSubbandCount - 1 ? reach : kSubbandCount - 1;
    // Sources up to J0 + 5 reach every lane.
    constexpr int32_t allReached = J0 + kSpreadBelow < last ? J0 + kSpreadBelow : last;
    __m256 signal = _mm256_set1_ps(1.0f);
    __m256 noise = signal;
    for (int32_t i = 0; i <= allReached; ++i) {
        const __m256 w = _mm256_loadu_ps(weights + J0 - i + kSpreadBelow);
        signal = _mm256_add_ps(signal, _mm256_mul_ps(_mm256_broadcast_ss(signalPower + i), w));
        if (kWithNoise) {
            noise = _mm256_add_ps(noise, _mm256_mul_ps(_mm256_broadcast_ss(noisePower + i), w));
        }
    }
    // Source i reaches lane l while j - i + 5 >= 0 with j = J0 + l, that is from lane
    // i - J0 - 5 on; only the weights of reached lanes are read.
    for (int32_t i = allReached + 1; i <= last; ++i) {
        const __m256i reached =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kReach.bits[i - J0 - kSpreadBelow]));
        const __m256 mask = _mm256_castsi256_ps(reached);
        const __m256 w = _mm256_maskload_ps(weights + J0 - i + kSpreadBelow, reached);
        const __m256 s = _mm256_mul_ps(_mm256_broadcast_ss(signalPower + i), w);
        signal = _mm256_add_ps(signal, _mm256_and_ps(mask, s));
        if (kWithNoise) {
            const __m256 n = _mm256_mul_ps(_mm256_broadcast_ss(noisePower + i), w);
            noise = _mm256_add_ps(noise, _mm256_and_ps(mask, n));
        }
    }
    const __m256 f = _mm256_loadu_ps(floor + J0);
    _mm256_storeu_ps(maskedSignal + J0, _mm256_add_ps(signal, f));
    if (kWithNoise) _mm256_storeu_ps(maskedNoise + J0, _mm256_add_ps(noise, f));
}

template <bool kWithNoise>
inline void SpreadAll(const float* weights, const float* floor, const float* signalPower,
                      const float* noisePower, float* maskedSignal, float* maskedNoise) {
    static_assert(kSubbandCount == 4 * kLanes, "four blocks of subbands");
    SpreadBlock<0, kWithNoise>(weights, floor, signalPower, noisePower, maskedSignal, maskedNoise);
    SpreadBlock<kLanes, kWithNoise>(weights, floor, signalPower, noisePower, maskedSignal,
                                    maskedNoise);
    SpreadBlock<2 * kLanes, kWithNoise>(weights, floor, signalPower, noisePower, maskedSignal,
                                        maskedNoise);
    SpreadBlock<3 * kLanes, kWithNoise>(weights, floor, signalPower, noisePower, maskedSignal,
                                        maskedNoise);
}

}  // namespace

void SpreadBandsAvx2(const float* weights, const float* floor, const float* signalPower,
                     const float* noisePower, float* maskedSignal, float* maskedNoise) {
    if (noisePower != nullptr) {
        SpreadAll<true>(weights, floor, signalPower, noisePower, maskedSignal, maskedNoise);
    } else {
        SpreadAll<false>(weights, floor, signalPower, nullptr, maskedSignal, nullptr);
    }
}

}  // namespace pelvar

#endif
