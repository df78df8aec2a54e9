// SSE twin of SpreadBandsScalar, the AVX2 twin's sums (BandSpreadingAvx2.cpp) four subbands at
// a time: sources that reach every lane add their products directly, the others only in the
// lanes they reach (the products of the rest masked off, so even an infinite power adds
// nothing there). Multiplies and adds stay separate, as in the scalar form.
#include "denoiser/BandSpreading.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include <cstring>

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;
static_assert(kSubbandCount % kLanes == 0, "whole vectors of subbands");
// The weights with zeros before them, so that the lanes out of reach read inside the array.
constexpr int32_t kPad = kLanes;
// Lanes first .. 3 reached: all bits set from lane `first` on.
struct ReachMasks {
    alignas(16) uint32_t bits[kLanes][kLanes];
    constexpr ReachMasks() : bits() {
        for (int32_t first = 0; first < kLanes; ++first) {
            for (int32_t lane = first; lane < kLanes; ++lane) bits[first][lane] = 0xFFFFFFFFu;
        }
    }
};
constexpr ReachMasks kReach;

}  // namespace

void SpreadBandsSse(const float* weights, const float* floor, const float* signalPower,
                    const float* noisePower, float* maskedSignal, float* maskedNoise) {
    alignas(16) float padded[kPad + kSpreadingWeights] = {};
    std::memcpy(padded + kPad, weights, sizeof(float) * kSpreadingWeights);
    for (int32_t j0 = 0; j0 < kSubbandCount; j0 += kLanes) {
        __m128 signal = _mm_set1_ps(1.0f);
        __m128 noise = signal;
        const int32_t reach = j0 + kLanes - 1 + kSpreadBelow;
        const int32_t last = reach < kSubbandCount - 1 ? reach : kSubbandCount - 1;
        const int32_t allReached = j0 + kSpreadBelow < last ? j0 + kSpreadBelow : last;
        int32_t i = 0;
        for (; i <= allReached; ++i) {
            const __m128 w = _mm_loadu_ps(padded + kPad + j0 - i + kSpreadBelow);
            signal = _mm_add_ps(signal, _mm_mul_ps(_mm_set1_ps(signalPower[i]), w));
            noise = _mm_add_ps(noise, _mm_mul_ps(_mm_set1_ps(noisePower[i]), w));
        }
        // Source i reaches lanes from i - j0 - 5 on.
        for (; i <= last; ++i) {
            const __m128 mask =
                _mm_load_ps(reinterpret_cast<const float*>(kReach.bits[i - j0 - kSpreadBelow]));
            const __m128 w = _mm_loadu_ps(padded + kPad + j0 - i + kSpreadBelow);
            const __m128 s = _mm_mul_ps(_mm_set1_ps(signalPower[i]), w);
            const __m128 n = _mm_mul_ps(_mm_set1_ps(noisePower[i]), w);
            signal = _mm_add_ps(signal, _mm_and_ps(mask, s));
            noise = _mm_add_ps(noise, _mm_and_ps(mask, n));
        }
        const __m128 f = _mm_loadu_ps(floor + j0);
        _mm_storeu_ps(maskedSignal + j0, _mm_add_ps(signal, f));
        _mm_storeu_ps(maskedNoise + j0, _mm_add_ps(noise, f));
    }
}

}  // namespace pelvar

#endif
