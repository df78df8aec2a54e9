#include "denoiser/NoiseTracker.h"

#include <cmath>
#include <limits>

namespace pelvar {
namespace {

constexpr float kPowerFloor = 1.0f;  // the subband powers' own lower bound
// The ring minimum while the ring holds no window: above every power, so the current window's
// minimum is the floor.
constexpr float kNoWindow = std::numeric_limits<float>::infinity();
// Recursive smoothing of the power before the short minimum (weight of the old value).
constexpr float kSmoothingMemory = 0.7f;
constexpr int32_t kShortWindowHops = 64;  // the short minimum spans one to two of these
// More than this many times the (bias-corrected) short minimum means "more than noise".
constexpr float kPresenceRatio = 2.5f;
constexpr float kPresenceMemory = 0.2f;
// The noise average's memory where a subband holds noise only (time constant about 18 hops);
// during the first hops it is a plain running mean, so the lead-in is learnt at once.
constexpr float kAverageMemory = 0.945f;
constexpr int32_t kStartHops = 20;
constexpr int32_t kFloorWindowHops = 128;
// A window whose minimum would raise the floor enters only when its mean power stays within
// this factor (times the margin) of the floor in force: a stationary rise, not a held note.
constexpr float kGateRatio = 2.0f;
// A rise of the noise itself: nearly every subband's short minimum stands this far above the
// floor (times the margin) for kRiseHops hops in a row, and the floor restarts.
constexpr float kRiseRatio = 4.0f;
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
        bias[k] = chosen->bias;
        margin[k] = std::pow(10.0f, 0.1f * chosen->marginDb);
    }
    Reset();
}

void NoiseTracker::Reset() {
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        smoothed[k] = kPowerFloor;
        shortMin[k] = kPowerFloor;
        lastShortMin[k] = kPowerFloor;
        presence[k] = 0.0f;
        average[k] = kPowerFloor;
        floorWindowMin[k] = kPowerFloor;
        floorWindowSum[k] = 0.0f;
        floorLevel[k] = kPowerFloor;
        noise[k] = kPowerFloor;
        for (int32_t w = 0; w < kFloorWindows; ++w) floorRing[w][k] = kPowerFloor;
        ringMin[k] = kNoWindow;
    }
    hops = 0;
    shortPhase = 0;
    floorPhase = 0;
    floorSlot = 0;
    floorFilled = 0;
    riseHops = 0;
}

void NoiseTracker::Update(const float* power) {
    bool silent = true;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) silent = silent && power[k] <= kPowerFloor;
    if (silent) return;

    ++hops;
    if (hops <= kStartHops) {
        // The start: a plain running mean of the power, which every later statistic (the
        // short minimum, the floor) begins from. The first hops after a restart may still
        // hold the filter bank's onset, so nothing takes a minimum over them.
        const float weight = 1.0f / static_cast<float>(hops);
        for (int32_t k = 0; k < kTrackedSubbands; ++k) {
            average[k] += weight * (power[k] - average[k]);
            if (hops == 1) smoothed[k] = power[k];
            smoothed[k] = kSmoothingMemory * smoothed[k] + (1.0f - kSmoothingMemory) * power[k];
            shortMin[k] = lastShortMin[k] = smoothed[k];
            floorWindowMin[k] = floorLevel[k] = average[k];
            noise[k] = average[k];
        }
        return;
    }

    // Written as selects, without branches or inner loops, so that the compiler runs the
    // subbands side by side in vector lanes: each lane does exactly the operations of one
    // subband in the order written, so the values do not depend on the vector width.
    int32_t risen = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        const float p = power[k];
        const float s = kSmoothingMemory * smoothed[k] + (1.0f - kSmoothingMemory) * p;
        smoothed[k] = s;
        const float shortLow = s < shortMin[k] ? s : shortMin[k];
        shortMin[k] = shortLow;
        const float minimum = shortLow < lastShortMin[k] ? shortLow : lastShortMin[k];
        const float present = s > kPresenceRatio * bias[k] * minimum ? 1.0f : 0.0f;
        const float presenceNow =
            kPresenceMemory * presence[k] + (1.0f - kPresenceMemory) * present;
        presence[k] = presenceNow;
        const float a = kAverageMemory + (1.0f - kAverageMemory) * presenceNow;
        const float averageNow = a * average[k] + (1.0f - a) * p;
        average[k] = averageNow;

        const float windowLow = averageNow < floorWindowMin[k] ? averageNow : floorWindowMin[k];
        floorWindowMin[k] = windowLow;
        floorWindowSum[k] += p;
        const float level = ringMin[k] < windowLow ? ringMin[k] : windowLow;
        floorLevel[k] = level;
        risen += bias[k] * minimum > kRiseRatio * margin[k] * level ? 1 : 0;

        const float cap = margin[k] * level;
        noise[k] = averageNow < cap ? averageNow : cap;
    }

    riseHops = risen >= kRiseSubbands ? riseHops + 1 : 0;
    if (riseHops >= kRiseHops) RestartFloor();
    if (++shortPhase == kShortWindowHops) TurnShortWindow();
    if (++floorPhase == kFloorWindowHops) TurnFloorWindow();
}

void NoiseTracker::TurnShortWindow() {
    shortPhase = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        lastShortMin[k] = shortMin[k];
        shortMin[k] = smoothed[k];
    }
}

void NoiseTracker::TurnFloorWindow() {
    floorPhase = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        const float candidate = floorWindowMin[k];
        const float inForce = floorFilled > 0 ? ringMin[k] : candidate;
        const float windowMean = floorWindowSum[k] / static_cast<float>(kFloorWindowHops);
        const bool rises = floorFilled > 0 && candidate > inForce;
        const bool stationary = windowMean <= kGateRatio * margin[k] * inForce;
        floorRing[floorSlot][k] = rises && !stationary ? inForce : candidate;
        floorWindowMin[k] = average[k];
        floorWindowSum[k] = 0.0f;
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
        ringMin[k] = level;
    }
}

void NoiseTracker::RestartFloor() {
    riseHops = 0;
    floorFilled = 0;
    floorSlot = 0;
    for (int32_t k = 0; k < kTrackedSubbands; ++k) {
        floorWindowMin[k] = average[k];
        floorLevel[k] = average[k];
        ringMin[k] = kNoWindow;
    }
}

}  // namespace pelvar
