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
        noiseBoost[k] = k == 0 ? kLowestSubbandNoiseBoost : 1.0f;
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
    // The loops run without branches on the subband index (the edges apart, subband 0's
    // boost as a factor that is exactly 1 elsewhere), so the compiler runs the subbands side by
    // side in vector lanes, each lane with one subband's operations in the order written.
    float scaledNoise[kTrackedSubbands];
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        const float n = scale * noise[k] * noiseBoost[k];
        scaledNoise[k] = n > kPowerFloor ? n : kPowerFloor;
        posterior[k] = power[k] / scaledNoise[k];
    }
    // The a-posteriori SNR smoothed across neighbours, less the offset, at least 0 (a loop of
    // its own: GCC does not vectorise a select that feeds a division in the same loop).
    constexpr int32_t kLast = kTrackedSubbands - 1;
    ClipExcess(0, kPosteriorSide * (posterior[0] + posterior[1]) + kPosteriorCentre * posterior[0]);
    for (int32_t k = 1; k < kLast; ++k) {
        ClipExcess(k, kPosteriorSide * (posterior[k - 1] + posterior[k + 1]) +
                          kPosteriorCentre * posterior[k]);
    }
    ClipExcess(kLast, kPosteriorSide * (posterior[kLast - 1] + posterior[kLast]) +
                          kPosteriorCentre * posterior[kLast]);
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        const float prior =
            kPriorWeight * cleanPower[k] / scaledNoise[k] + (1.0f - kPriorWeight) * excess[k];
        const float g = prior / (1.0f + prior);
        raw[k] = g > minimum ? g : minimum;
    }
    gain[0] = raw[0];
    gain[kLast] = raw[kLast];
    for (int32_t k = 1; k < kLast; ++k) {
        gain[k] = (raw[k - 1] + raw[k + 1]) * kNeighbourWeight + raw[k] * kCentreWeight;
    }
}

void TrackedGain::ClipExcess(int32_t k, float smoothed) {
    const float above = smoothed - offset[k];
    excess[k] = above > 0.0f ? above : 0.0f;
}

void TrackedGain::Remember(const float* power, const float* applied) {
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        cleanPower[k] = applied[k] * applied[k] * power[k];
    }
}

}  // namespace pelvar
