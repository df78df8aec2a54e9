#include "denoiser/NoiseTracker.h"

#include <cmath>
#include <limits>

#include "platform/KernelTable.h"

namespace pelvar {
namespace {

using namespace tracker_hop;

constexpr float kPowerFloor = 1.0f;  // the subband powers' own lower bound
// The ring minimum while the ring holds no window: above every power, so the current window's
// minimum is the floor.
constexpr float kNoWindow = std::numeric_limits<float>::infinity();
constexpr int32_t kShortWindowHops = 64;  // the short minimum spans one to two of these
// During the first hops the noise average is a plain running mean, so the lead-in is learnt at
// once.
constexpr int32_t kStartHops = 20;
constexpr int32_t kFloorWindowHops = 128;
// A window whose minimum would raise the floor enters only when its mean power stays within
// this factor (times the margin) of the floor in force: a stationary rise, not a held note.
constexpr float kGateRatio = 2.0f;
// A rise of the noise itself: nearly every subband's short minimum stands kRiseRatio above the
// floor (times the margin) for kRiseHops hops in a row, and the floor restarts.
constexpr int32_t kRiseSubbands = 30;
constexpr int32_t kRiseHops = 96;

// By samples per hop of the subband (2, 8, 16, 32, 64): how far the mean noise power lies above
// the short minimum of its smoothed power, and the margin of the floor in dB (fewer samples
// scatter more, so their minimum lies lower and their floor needs more room).
struct WidthConstants {
    int32_t samples;
    float bias;
    float marginDb;
};
constexpr WidthConstants kWidths[] = {
    {2, 2.81f, 1.9f}, {8, 1.66f, 1.0f}, {16, 1.43f, 0.7f}, {32, 1.29f, 0.5f}, {64, 1.19f, 0.35f}};

}  // namespace

int32_t TrackNoiseHopScalar(const float* power, NoiseTrackerLanes& lanes) {
    // Written as selects, without branches or inner loops, so that the compiler runs the
    // subbands side by side in vector lanes (four with SSE2): each lane does exactly the
    // operations of one subband in the order written, as TrackNoiseHopAvx2's lanes do.
    int32_t risen = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        const float p = power[k];
        const float s = kSmoothingMemory * lanes.smoothed[k] + (1.0f - kSmoothingMemory) * p;
        lanes.smoothed[k] = s;
        const float shortLow = s < lanes.shortMin[k] ? s : lanes.shortMin[k];
        lanes.shortMin[k] = shortLow;
        const float minimum = shortLow < lanes.lastShortMin[k] ? shortLow : lanes.lastShortMin[k];
        const float present = s > kPresenceRatio * lanes.bias[k] * minimum ? 1.0f : 0.0f;
        const float presenceNow =
            kPresenceMemory * lanes.presence[k] + (1.0f - kPresenceMemory) * present;
        lanes.presence[k] = presenceNow;
        const float a = kAverageMemory + (1.0f - kAverageMemory) * presenceNow;
        const float averageNow = a * lanes.average[k] + (1.0f - a) * p;
        lanes.average[k] = averageNow;

        const float windowLow =
            averageNow < lanes.floorWindowMin[k] ? averageNow : lanes.floorWindowMin[k];
        lanes.floorWindowMin[k] = windowLow;
        lanes.floorWindowSum[k] += p;
        const float level = lanes.ringMin[k] < windowLow ? lanes.ringMin[k] : windowLow;
        lanes.floorLevel[k] = level;
        risen += lanes.bias[k] * minimum > kRiseRatio * lanes.margin[k] * level ? 1 : 0;

        const float cap = lanes.margin[k] * level;
        lanes.noise[k] = averageNow < cap ? averageNow : cap;
    }
    return risen;
}

void NoiseTracker::Configure(const int32_t* subbandEnd) {
    int32_t begin = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        const int32_t samples = subbandEnd[k] - begin;
        begin = subbandEnd[k];
        // The nearest tabulated width at or below this one (the tree has exactly these).
        const WidthConstants* chosen = &kWidths[0];
        for (const WidthConstants& w : kWidths) {
            if (w.samples <= samples) chosen = &w;
        }
        lanes.bias[k] = chosen->bias;
        lanes.margin[k] = std::pow(10.0f, 0.1f * chosen->marginDb);
    }
    Reset();
}

void NoiseTracker::Reset() {
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        lanes.smoothed[k] = kPowerFloor;
        lanes.shortMin[k] = kPowerFloor;
        lanes.lastShortMin[k] = kPowerFloor;
        lanes.presence[k] = 0.0f;
        lanes.average[k] = kPowerFloor;
        lanes.floorWindowMin[k] = kPowerFloor;
        lanes.floorWindowSum[k] = 0.0f;
        lanes.floorLevel[k] = kPowerFloor;
        lanes.noise[k] = kPowerFloor;
        for (int32_t w = 0; w < kFloorWindows; ++w) floorRing[w][k] = kPowerFloor;
        lanes.ringMin[k] = kNoWindow;
    }
    hops = 0;
    shortPhase = 0;
    floorPhase = 0;
    floorSlot = 0;
    floorFilled = 0;
    riseHops = 0;
}

void NoiseTracker::Update(const float* power, const KernelTable& kernels) {
    Step(power, kernels.trackNoiseHop);
}

void NoiseTracker::Update(const float* power) {
    Step(power, TrackNoiseHopScalar);
}

void NoiseTracker::Step(const float* power, int32_t (*trackHop)(const float*, NoiseTrackerLanes&)) {
    // Stops at the first subband above the floor, which is nearly always the first one.
    int32_t loud = 0;
    while (loud < kTrackedSubbands && power[loud] <= kPowerFloor) ++loud;
    if (loud == kTrackedSubbands) return;

    ++hops;
    if (hops <= kStartHops) {
        // The start: a plain running mean of the power, which every later statistic (the
        // short minimum, the floor) begins from. The first hops after a restart may still
        // hold the filter bank's onset, so nothing takes a minimum over them.
        const float weight = 1.0f / static_cast<float>(hops);
        for (int32_t k = 0; k < kTrackedSubbands; ++k) {
            lanes.average[k] += weight * (power[k] - lanes.average[k]);
            if (hops == 1) lanes.smoothed[k] = power[k];
            lanes.smoothed[k] =
                kSmoothingMemory * lanes.smoothed[k] + (1.0f - kSmoothingMemory) * power[k];
            lanes.shortMin[k] = lanes.lastShortMin[k] = lanes.smoothed[k];
            lanes.floorWindowMin[k] = lanes.floorLevel[k] = lanes.average[k];
            lanes.noise[k] = lanes.average[k];
        }
        return;
    }

    const int32_t risen = trackHop(power, lanes);
    riseHops = risen >= kRiseSubbands ? riseHops + 1 : 0;
    if (riseHops >= kRiseHops) RestartFloor();
    if (++shortPhase == kShortWindowHops) TurnShortWindow();
    if (++floorPhase == kFloorWindowHops) TurnFloorWindow();
}

void NoiseTracker::TurnShortWindow() {
    shortPhase = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        lanes.lastShortMin[k] = lanes.shortMin[k];
        lanes.shortMin[k] = lanes.smoothed[k];
    }
}

void NoiseTracker::TurnFloorWindow() {
    floorPhase = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        const float candidate = lanes.floorWindowMin[k];
        const float inForce = floorFilled > 0 ? lanes.ringMin[k] : candidate;
        const float windowMean = lanes.floorWindowSum[k] / static_cast<float>(kFloorWindowHops);
        const bool rises = floorFilled > 0 && candidate > inForce;
        const bool stationary = windowMean <= kGateRatio * lanes.margin[k] * inForce;
        floorRing[floorSlot][k] = rises && !stationary ? inForce : candidate;
        lanes.floorWindowMin[k] = lanes.average[k];
        lanes.floorWindowSum[k] = 0.0f;
    }
    floorSlot = (floorSlot + 1) % kFloorWindows;
    if (floorFilled < kFloorWindows) ++floorFilled;
    FindRingMinimum();
}

void NoiseTracker::FindRingMinimum() {
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        float level = kNoWindow;
        for (int32_t w = 0; w < floorFilled; ++w) {
            if (floorRing[w][k] < level) level = floorRing[w][k];
        }
        lanes.ringMin[k] = level;
    }
}

void NoiseTracker::RestartFloor() {
    riseHops = 0;
    floorFilled = 0;
    floorSlot = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        lanes.floorWindowMin[k] = lanes.average[k];
        lanes.floorLevel[k] = lanes.average[k];
        lanes.ringMin[k] = kNoWindow;
    }
}

}  // namespace pelvar
