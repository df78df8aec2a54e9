#include "denoiser/BandSpreading.h"

namespace pelvar {

namespace {

// Lower bound of every masked power, so that every ratio and logarithm stays finite.
constexpr float kMaskedFloor = 1.0f;

}  // namespace

// The arrays never overlap (they are separate members of the denoiser); saying so lets the
// compiler keep the sums in registers, as it did when this loop sat among those members. The
// signal alone runs the same loop, with the signal standing in for the noise and a scratch
// array taking that result: one body, so that a compiler that fuses products into sums (as
// clang does for ARM) rounds both calls alike.
void SpreadBandsScalar(const float* __restrict weights, const float* __restrict floor,
                       const float* __restrict signalPower, const float* __restrict noiseIn,
                       float* __restrict maskedSignal, float* __restrict noiseOut) {
    float unused[kSubbandCount];
    const float* __restrict noisePower = noiseIn != nullptr ? noiseIn : signalPower;
    float* __restrict maskedNoise = noiseIn != nullptr ? noiseOut : unused;
    for (int32_t j = 0; j < kSubbandCount; ++j) {
        maskedSignal[j] = kMaskedFloor;
        maskedNoise[j] = kMaskedFloor;
    }
    for (int32_t j = 0; j < kSubbandCount; ++j) {
        const int32_t last =
            j + kSpreadBelow < kSubbandCount - 1 ? j + kSpreadBelow : kSubbandCount - 1;
        for (int32_t i = 0; i <= last; ++i) {
            const float weight = weights[j - i + kSpreadBelow];
            maskedSignal[j] += signalPower[i] * weight;
            maskedNoise[j] += noisePower[i] * weight;
        }
        maskedSignal[j] += floor[j];
        maskedNoise[j] += floor[j];
    }
}

}  // namespace pelvar
