// Gain rule of the tracked mode: a Wiener-type gain from a decision-directed a-priori SNR
// against the tracked noise, with a lower limit set by the strength, smoothed 1-2-1 across
// subbands. One per channel; fixed-size state, no allocation.
//
// The strength s scales both the noise estimate (1.7 s times the tracked noise: 0.85 of it at
// the default 0.5, where the quality benchmark found the best SNR and STOI) and the gain's
// lower limit (-42 s dB: about -21 dB at 0.5). At s = 0 every gain is exactly 1, and for a
// given input every gain falls as s rises.
#ifndef PELVAR_DENOISER_TRACKEDGAIN_H
#define PELVAR_DENOISER_TRACKEDGAIN_H

#include <cstdint>

#include "denoiser/NoiseTracker.h"

namespace pelvar {

class TrackedGain {
public:
    void Configure(const int32_t* subbandEnd);
    void Reset();
    // This hop's amplitude gains (0..1) from the subband powers and the tracked noise.
    void Compute(const float* power, const float* noise, float strength, float* gain);
    // The previous hop's estimate of the clean power, for the decision-directed SNR: call it
    // with the gains that were finally applied, whichever rule made them.
    void Remember(const float* power, const float* applied);

private:
    void ClipExcess(int32_t k, float smoothed);

    float offset[kTrackedSubbands] = {};  // subtracted from the a-posteriori SNR
    float cleanPower[kTrackedSubbands] = {};
    float noiseBoost[kTrackedSubbands] = {};  // the lowest subband's extra noise, 1 elsewhere
    float posterior[kTrackedSubbands] = {};
    float excess[kTrackedSubbands] = {};  // smoothed a-posteriori SNR above the offset
    float raw[kTrackedSubbands] = {};
};

}  // namespace pelvar

#endif
