#include "engine/Schedule.h"

#include <cmath>

namespace pelvar {

namespace {

// Centre of a segment: the sum wraps like the 32-bit integer it is, then halves in float.
float Centre(const ScheduleSegment& s) {
    const int32_t sum =
        static_cast<int32_t>(static_cast<uint32_t>(s.begin) + static_cast<uint32_t>(s.end));
    return static_cast<float>(sum) / 2.0f;
}

// Level on the line from segment a's centre to segment b's. Two segments sharing a centre give
// no line; the later one's level then holds instead of a division by zero.
float Between(const ScheduleSegment& a, const ScheduleSegment& b, float t) {
    const float ca = Centre(a);
    const float cb = Centre(b);
    if (cb == ca) return b.level;
    return ((t - ca) * b.level + (cb - t) * a.level) / (cb - ca);
}

}  // namespace

bool IsUsableSchedule(const ScheduleSegment* segments, int32_t count) {
    if (segments == nullptr || count < 1 || segments[0].length <= 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(segments[i].level)) return false;
    }
    return true;
}

float ScheduleLevel(const ScheduleSegment* segments, int32_t count, float seconds) {
    if (count == 1) return segments[0].level;

    // Index by the first segment's length, clamped in float before converting so that no
    // time, however far out, makes an out-of-range conversion.
    float position = std::trunc(seconds / static_cast<float>(segments[0].length));
    if (!(position >= 0.0f)) position = 0.0f;  // also catches NaN
    const int32_t last = count - 1;
    const int32_t i = position >= static_cast<float>(last) ? last : static_cast<int32_t>(position);

    const float centre = Centre(segments[i]);
    if (i == last) {
        if (seconds > centre) return segments[i].level;
        return Between(segments[i - 1], segments[i], seconds);
    }
    if (i == 0) {
        if (seconds < centre) return segments[0].level;
        return Between(segments[0], segments[1], seconds);
    }
    if (seconds > centre) return Between(segments[i], segments[i + 1], seconds);
    return Between(segments[i - 1], segments[i], seconds);
}

float ScheduledStrength(float hostLevel, float scheduleLevel) {
    if (scheduleLevel == 0.0f) scheduleLevel = kMinScheduledStrength;
    const float strength = hostLevel - 0.5f + scheduleLevel;
    if (strength > 1.0f) return 1.0f;
    if (!(strength >= kMinScheduledStrength)) return kMinScheduledStrength;  // NaN too
    return strength;
}

}  // namespace pelvar
