#include "denoiser/BandSpreading.h"

namespace pelvar {

namespace {

// Lower bound of every masked power, so that every ratio and logarithm stays finite.
constexpr float kMaskedFloor = 1.0f;

// The arrays never overlap (they are separate members of the denoiser); saying so lets the
// compiler keep the sums in registers, as it did when this loop sat among those members.
template <bool kWithNoise>
void Spread(const float* __restrict weights, const float* __restrict floor,
            const float* __restrict signalPower, const float* __restrict noisePower,
            float* __restrict maskedSignal, float* __restrict maskedNoise) {
    for (int32_t j = 0; j < kSubbandCount; ++j) {
        maskedSignal[j] = kMaskedFloor;
        if (kWithNoise) maskedNoise[j] = kMaskedFloor;
    }
    for (int32_t j = 0; j < kSubbandCount; ++j) {
        const int32_t last =
            j + kSpreadBelow < kSubbandCount - 1 ? j + kSpreadBelow : kSubbandCount - 1;
        for (int32_t i = 0; i <= last; ++i) {
            const float weight = weights[j - i + kSpreadBelow];
            maskedSignal[j] += signalPower[i] * weight;
            if (kWithNoise) maskedNoise[j] += noisePower[i] * weight;
        }
        maskedSignal[j] += floor[j];
        if (kWithNoise) maskedNoise[j] += floor[j];
    }
}

}  // namespace

void SpreadBandsScalar(const float* weights, const float* floor, const float* signalPower,
                       const float* noisePower, float* maskedSignal, float* maskedNoise) {
    if (noisePower != nullptr) {
        Spread<true>(weights, floor, signalPower, noisePower, maskedSignal, maskedNoise);
    } else {
        Spread<false>(weights, floor, signalPower, nullptr, maskedSignal, nullptr);
    }
}

}  // namespace pelvar
