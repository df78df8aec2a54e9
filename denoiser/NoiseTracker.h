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

#include "platform/CpuCapabilities.h"

namespace pelvar {

struct KernelTable;

constexpr int32_t kTrackedSubbands = 32;

// The per-subband state a hop works on, each row one value for each of the 32 subbands.
struct NoiseTrackerLanes {
    float bias[kTrackedSubbands];    // short-minimum bias for this sample count
    float margin[kTrackedSubbands];  // floor margin for this sample count (linear)
    float smoothed[kTrackedSubbands];
    float shortMin[kTrackedSubbands];      // minimum of the current short window
    float lastShortMin[kTrackedSubbands];  // minimum of the previous one
    float presence[kTrackedSubbands];
    float average[kTrackedSubbands];  // presence-controlled noise average
    float floorWindowMin[kTrackedSubbands];
    float floorWindowSum[kTrackedSubbands];
    // Minimum over the floor ring's filled windows, which change only when a window turns or
    // the floor restarts: kept, so a hop takes the floor from it and the current window alone.
    float ringMin[kTrackedSubbands];
    float floorLevel[kTrackedSubbands];  // minimum over the ring and the current window
    float noise[kTrackedSubbands];
};

// The constants of a hop's per-subband steps, which every form of TrackNoiseHop shares.
namespace tracker_hop {
// Recursive smoothing of the power before the short minimum (weight of the old value).
constexpr float kSmoothingMemory = 0.7f;
// More than this many times the (bias-corrected) short minimum means "more than noise".
constexpr float kPresenceRatio = 2.5f;
constexpr float kPresenceMemory = 0.2f;
// The noise average's memory where a subband holds noise only (time constant about 18 hops).
constexpr float kAverageMemory = 0.945f;
// A rise of the noise itself: a subband's short minimum stands this far above the floor (times
// the margin).
constexpr float kRiseRatio = 4.0f;
}  // namespace tracker_hop

// One hop after the start, for every subband: the smoothed power and its short minimum, the
// presence, the noise average, the current floor window's minimum and sum, the floor and the
// capped noise. Returns how many subbands' short minimum has risen kRiseRatio above the floor.
// The vector forms run the subbands side by side, each lane with exactly these operations.
int32_t TrackNoiseHopScalar(const float* power, NoiseTrackerLanes& lanes);
#if PELVAR_HAVE_AVX2
int32_t TrackNoiseHopAvx2(const float* power, NoiseTrackerLanes& lanes);
#endif

class NoiseTracker {
public:
    // subbandEnd: the cumulative end positions of the 32 subbands in a 512-sample hop; each
    // subband's sample count sets the bias of its short minimum and the margin of its floor.
    void Configure(const int32_t* subbandEnd);
    void Reset();
    // One hop of subband mean squares (each at least 1). A hop of digital silence (every power
    // at the floor 1) leaves the state alone: silence is not a noise level.
    // The hop's per-subband steps run in the form of `kernels` (the scalar one without it).
    void Update(const float* power, const KernelTable& kernels);
    void Update(const float* power);
    // The tracked noise power per subband (valid after the first Update; 1 before).
    const float* Noise() const { return lanes.noise; }
    int32_t Hops() const { return hops; }

private:
    static constexpr int32_t kFloorWindows = 8;

    void TurnShortWindow();
    void TurnFloorWindow();
    void RestartFloor();
    void FindRingMinimum();

    void Step(const float* power, int32_t (*trackHop)(const float*, NoiseTrackerLanes&));

    NoiseTrackerLanes lanes = {};
    float floorRing[kFloorWindows][kTrackedSubbands] = {};
    int32_t hops = 0;
    int32_t shortPhase = 0;
    int32_t floorPhase = 0;
    int32_t floorSlot = 0;
    int32_t floorFilled = 0;  // windows entered since the last restart, up to kFloorWindows
    int32_t riseHops = 0;
};

}  // namespace pelvar

#endif
