#include "denoiser/BandSpreading.h"

namespace pelvar {

namespace {

// Lower bound of every masked power, so that every ratio and logarithm stays finite.
constexpr float kMaskedFloor = 1.0f;

}  // namespace

void SpreadBandsScalar(const float* weights, const float* floor, const float* signalPower,
                       const float* noisePower, float* maskedSignal, float* maskedNoise) {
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
