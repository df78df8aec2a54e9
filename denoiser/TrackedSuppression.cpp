#include "denoiser/TrackedSuppression.h"

namespace pelvar {
namespace {

// Hops over which a mode switch moves from one rule's gains to the other's (about 85 ms).
constexpr int32_t kFadeHops = 8;

}  // namespace

void TrackedSuppression::Configure(const int32_t* subbandEnd) {
    tracker.Configure(subbandEnd);
    rule.Configure(subbandEnd);
    Reset();
}

void TrackedSuppression::Reset() {
    tracker.Reset();
    rule.Reset();
    fade = 0;
    started = false;
}

void TrackedSuppression::Apply(const KernelTable& kernels, const float* power, float strength,
                               bool tracked, float* gain) {
    tracker.Update(power, kernels);
    // A stream that starts in either mode starts with that mode's gains, without a fade.
    if (!started) fade = tracked ? kFadeHops : 0;
    started = true;
    if (tracked && fade < kFadeHops) ++fade;
    if (!tracked && fade > 0) --fade;

    if (fade > 0) {
        rule.Compute(power, tracker.Noise(), strength, trackedGain);
        if (fade == kFadeHops) {
            for (int32_t k = 0; k < kTrackedSubbands; ++k) gain[k] = trackedGain[k];
        } else {
            const float mix = static_cast<float>(fade) / static_cast<float>(kFadeHops);
            for (int32_t k = 0; k < kTrackedSubbands; ++k) {
                gain[k] = mix * trackedGain[k] + (1.0f - mix) * gain[k];
            }
        }
    }
    rule.Remember(power, gain);
}

}  // namespace pelvar
