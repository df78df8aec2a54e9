// Per-subband noise power tracker of the tracked mode, one per channel, fed once per hop with
// the subband mean squares. Minimum statistics with a presence-controlled average: a short
// minimum of the smoothed power (about 0.7-1.4 s) tells whether a subband holds more than
// noise; where it does not, the noise average follows the power. A long floor (the minimum of
// that average over about 11 s) caps the estimate, so a note or a vowel held for a second or
// two is not learnt as noise. The floor may rise only through windows of stationary level, or
// at once when nearly every subband has stood well above it for about a second (the noise got
// louder), so music held for longer than the floor's span does not lift it either.
//
// Fixed-size state, no allocation; Reset brings it back to the first hop.
#ifndef PELVAR_DENOISER_NOISETRACKER_H
#define PELVAR_DENOISER_NOISETRACKER_H

#include <cstdint>

namespace pelvar {

constexpr int32_t kTrackedSubbands = 32;

class NoiseTracker {
public:
    // subbandEnd: the cumulative end positions of the 32 subbands in a 512-sample hop; each
    // subband's sample count sets the bias of its short minimum and the margin of its floor.
    void Configure(const int32_t* subbandEnd);
    void Reset();
    // One hop of subband mean squares (each at least 1). A hop of digital silence (every power
    // at the floor 1) leaves the state alone: silence is not a noise level.
    void Update(const float* power);
    // The tracked noise power per subband (valid after the first Update; 1 before).
    const float* Noise() const { return noise; }
    int32_t Hops() const { return hops; }

private:
    static constexpr int32_t kFloorWindows = 8;

    void TurnShortWindow();
    void TurnFloorWindow();
    void RestartFloor();
    void FindRingMinimum();

    float bias[kTrackedSubbands] = {};    // short-minimum bias for this sample count
    float margin[kTrackedSubbands] = {};  // floor margin for this sample count (linear)
    float smoothed[kTrackedSubbands] = {};
    float shortMin[kTrackedSubbands] = {};      // minimum of the current short window
    float lastShortMin[kTrackedSubbands] = {};  // minimum of the previous one
    float presence[kTrackedSubbands] = {};
    float average[kTrackedSubbands] = {};  // presence-controlled noise average
    float floorRing[kFloorWindows][kTrackedSubbands] = {};
    // Minimum over the ring's filled windows, which change only when a window turns or the
    // floor restarts: kept, so a hop takes the floor from it and the current window alone.
    float ringMin[kTrackedSubbands] = {};
    float floorWindowMin[kTrackedSubbands] = {};
    float floorWindowSum[kTrackedSubbands] = {};
    float floorLevel[kTrackedSubbands] = {};  // minimum over the ring and the current window
    float noise[kTrackedSubbands] = {};
    int32_t hops = 0;
    int32_t shortPhase = 0;
    int32_t floorPhase = 0;
    int32_t floorSlot = 0;
    int32_t floorFilled = 0;  // windows entered since the last restart, up to kFloorWindows
    int32_t riseHops = 0;
};

}  // namespace pelvar

#endif
