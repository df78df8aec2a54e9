// The tracked mode's part of a denoiser's hop: the noise tracker runs in every mode (so a
// switch into the tracked mode finds the noise already learnt), and where the mode is on its
// gains take the place of the standard rule's. A switch either way cross-fades the two rules'
// gains over a few hops, so it does not click. With the mode off and no fade under way the
// standard gains pass unchanged.
#ifndef PELVAR_DENOISER_TRACKEDSUPPRESSION_H
#define PELVAR_DENOISER_TRACKEDSUPPRESSION_H

#include <cstdint>

#include "denoiser/NoiseTracker.h"
#include "denoiser/TrackedGain.h"

namespace pelvar {

class TrackedSuppression {
public:
    void Configure(const int32_t* subbandEnd);
    // A new stream: nothing learnt, no fade.
    void Reset();
    // One hop: power = the subband mean squares (at least 1), gain = the standard rule's gains,
    // replaced in place by the gains to apply; the tracker runs in the form of `kernels`.
    void Apply(const KernelTable& kernels, const float* power, float strength, bool tracked,
               float* gain);

    const NoiseTracker& Tracker() const { return tracker; }

private:
    NoiseTracker tracker;
    TrackedGain rule;
    float trackedGain[kTrackedSubbands] = {};
    int32_t fade = 0;  // hops into the tracked rule, 0..kFadeHops
    bool started = false;
};

}  // namespace pelvar

#endif
