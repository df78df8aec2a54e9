#include "denoiser/TrackedGain.h"

#include <cmath>

namespace pelvar {
namespace {

constexpr float kPowerFloor = 1.0f;
// Noise scale per unit of strength: s = 0.5 takes the tracked noise at 0.85 of its value.
constexpr float kNoiseScale = 1.7f;
// The lowest subband (0 to about 90 Hz) holds rumble and the mains fundamental but hardly any
// speech or music: it counts on more noise.
constexpr float kLowestSubbandNoiseBoost = 3.5f;
// Decision-directed weight of the previous hop's clean power.
constexpr float kPriorWeight = 0.73f;
// Neighbour smoothing of the a-posteriori SNR (weights of the neighbours and the subband).
constexpr float kPosteriorSide = 0.27f;
constexpr float kPosteriorCentre = 0.46f;
// Subtracted from the smoothed a-posteriori SNR: a noise-only subband of two samples per hop
// scatters more, so it needs a larger offset before it counts as signal.
constexpr float kNarrowOffset = 1.5f;
constexpr float kWideOffset = 1.0f;
constexpr int32_t kNarrowSamples = 2;
// Lower limit of the gain: -42 dB times the strength.
constexpr float kGainFloorDbPerStrength = -42.0f;
constexpr float kNeighbourWeight = 0.25f;  // 1-2-1 smoothing of the gains
constexpr float kCentreWeight = 0.5f;

}  // namespace

void TrackedGain::Configure(const int32_t* subbandEnd) {
    int32_t begin = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        offset[k] = subbandEnd[k] - begin <= kNarrowSamples ? kNarrowOffset : kWideOffset;
        begin = subbandEnd[k];
    }
    Reset();
}

void TrackedGain::Reset() {
    for (float& c : cleanPower) c = 0.0f;
}

void TrackedGain::Compute(const float* power, const float* noise, float strength, float* gain) {
    if (!(strength > 0.0f)) {
        for (int32_t k = 0; k < kTrackedSubbands; ++k) gain[k] = 1.0f;
        return;
    }
    const float scale = kNoiseScale * strength;
    const float minimum = std::pow(10.0f, kGainFloorDbPerStrength * strength / 20.0f);
    float scaledNoise[kTrackedSubbands];
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        float n = scale * noise[k];
        if (k == 0) n *= kLowestSubbandNoiseBoost;
        scaledNoise[k] = n > kPowerFloor ? n : kPowerFloor;
        posterior[k] = power[k] / scaledNoise[k];
    }
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        const float below = k > 0 ? posterior[k - 1] : posterior[k];
        const float above = k + 1 < kTrackedSubbands ? posterior[k + 1] : posterior[k];
        const float smoothed = kPosteriorSide * (below + above) + kPosteriorCentre * posterior[k];
        const float excess = smoothed - offset[k];
        const float prior = kPriorWeight * cleanPower[k] / scaledNoise[k] +
                            (1.0f - kPriorWeight) * (excess > 0.0f ? excess : 0.0f);
        const float g = prior / (1.0f + prior);
        raw[k] = g > minimum ? g : minimum;
    }
    gain[0] = raw[0];
    gain[kTrackedSubbands - 1] = raw[kTrackedSubbands - 1];
    for (int32_t k = 1; k < kTrackedSubbands - 1; ++k) {
        gain[k] = (raw[k - 1] + raw[k + 1]) * kNeighbourWeight + raw[k] * kCentreWeight;
    }
}

void TrackedGain::Remember(const float* power, const float* applied) {
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        cleanPower[k] = applied[k] * applied[k] * power[k];
    }
}

}  // namespace pelvar
