// Evaluation of a host's strength schedule: a list of segments of one common length, each with
// a level at its centre. The level follows straight lines between consecutive centres, holds
// the first level before the first centre and the last level after the last centre.
#ifndef PELVAR_ENGINE_SCHEDULE_H
#define PELVAR_ENGINE_SCHEDULE_H

#include <cstdint>

#include "pelvar/pelvar.h"

namespace pelvar {

// Lowest strength a schedule ever gives; a schedule level of exactly 0 also becomes this.
constexpr float kMinScheduledStrength = 0.001f;

// True when the evaluation can work on these segments: at least one, a positive length in the
// first, and finite levels throughout.
bool IsUsableSchedule(const ScheduleSegment* segments, int32_t count);

// Schedule level at schedule time `seconds`. The segment is found from the first segment's
// length alone; times outside the segments use the first or the last one.
float ScheduleLevel(const ScheduleSegment* segments, int32_t count, float seconds);

// The host level shifts the schedule: 0.5 leaves it as it is. Clamped to 0.001..1.
float ScheduledStrength(float hostLevel, float scheduleLevel);

}  // namespace pelvar

#endif
