// Conversion of processed samples back to 16 bits.
#ifndef PELVAR_ENGINE_SAMPLECONVERSION_H
#define PELVAR_ENGINE_SAMPLECONVERSION_H

#include <cstdint>

namespace pelvar {

constexpr float kSampleLimit = 32767.0f;  // symmetric: -32768 is never produced

// Clamp in float before converting: an out-of-range float-to-int16 conversion is undefined,
// and the output contract is symmetric (+-32767). Inside the range the value is truncated
// toward zero. A NaN, which no valid stream produces, becomes silence rather than garbage.
// Written as the selections of a vector minimum and maximum (a NaN passes both and is
// replaced last), so that a loop of them vectorises.
inline int16_t SaturateSample(float x) {
    float clamped = kSampleLimit < x ? kSampleLimit : x;
    clamped = -kSampleLimit > clamped ? -kSampleLimit : clamped;
    clamped = x == x ? clamped : 0.0f;
    return static_cast<int16_t>(clamped);
}

}  // namespace pelvar

#endif
