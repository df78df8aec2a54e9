// SSE twin of SpreadBandsScalar, the AVX2 twin's sums (BandSpreadingAvx2.cpp) four subbands at
// a time: sources that reach every lane add their products directly, the others only in the
// lanes they reach (the products of the rest masked off, so even an infinite power adds
// nothing there). Multiplies and adds stay separate, as in the scalar form.
#include "denoiser/BandSpreading.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include <cstring>
#include <utility>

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

// Subbands J0 .. J0 + 3, from the padded weights; a constant J0 gives loops of known length.
template <int32_t J0, bool kWithNoise>
inline void SpreadBlock(const float* padded, const float* floor, const float* signalPower,
                        const float* noisePower, float* maskedSignal, float* maskedNoise) {
    constexpr int32_t reach = J0 + kLanes - 1 + kSpreadBelow;
    constexpr int32_t last = reach < kSubbandCount - 1 ? reach : kSubbandCount - 1;
    constexpr int32_t allReached = J0 + kSpreadBelow < last ? J0 + kSpreadBelow : last;
    __m128 signal = _mm_set1_ps(1.0f);
    __m128 noise = signal;
    for (int32_t i = 0; i <= allReached; ++i) {
        const __m128 w = _mm_loadu_ps(padded + kPad + J0 - i + kSpreadBelow);
        signal = _mm_add_ps(signal, _mm_mul_ps(_mm_set1_ps(signalPower[i]), w));
        if (kWithNoise) noise = _mm_add_ps(noise, _mm_mul_ps(_mm_set1_ps(noisePower[i]), w));
    }
    // Source i reaches lanes from i - J0 - 5 on.
    for (int32_t i = allReached + 1; i <= last; ++i) {
        const __m128 mask =
            _mm_load_ps(reinterpret_cast<const float*>(kReach.bits[i - J0 - kSpreadBelow]));
        const __m128 w = _mm_loadu_ps(padded + kPad + J0 - i + kSpreadBelow);
        const __m128 s = _mm_mul_ps(_mm_set1_ps(signalPower[i]), w);
        signal = _mm_add_ps(signal, _mm_and_ps(mask, s));
        if (kWithNoise) {
            const __m128 n = _mm_mul_ps(_mm_set1_ps(noisePower[i]), w);
            noise = _mm_add_ps(noise, _mm_and_ps(mask, n));
        }
    }
    const __m128 f = _mm_loadu_ps(floor + J0);
    _mm_storeu_ps(maskedSignal + J0, _mm_add_ps(signal, f));
    if (kWithNoise) _mm_storeu_ps(maskedNoise + J0, _mm_add_ps(noise, f));
}

template <bool kWithNoise, int32_t... Block>
inline void SpreadBlocks(std::integer_sequence<int32_t, Block...>, const float* padded,
                         const float* floor, const float* signalPower, const float* noisePower,
                         float* maskedSignal, float* maskedNoise) {
    (SpreadBlock<Block * kLanes, kWithNoise>(padded, floor, signalPower, noisePower, maskedSignal,
                                             maskedNoise),
     ...);
}

}  // namespace

void SpreadBandsSse(const float* weights, const float* floor, const float* signalPower,
                    const float* noisePower, float* maskedSignal, float* maskedNoise) {
    alignas(16) float padded[kPad + kSpreadingWeights] = {};
    std::memcpy(padded + kPad, weights, sizeof(float) * kSpreadingWeights);
    constexpr auto blocks = std::make_integer_sequence<int32_t, kSubbandCount / kLanes>();
    if (noisePower != nullptr) {
        SpreadBlocks<true>(blocks, padded, floor, signalPower, noisePower, maskedSignal,
                           maskedNoise);
    } else {
        SpreadBlocks<false>(blocks, padded, floor, signalPower, nullptr, maskedSignal, nullptr);
    }
}

}  // namespace pelvar

#endif
