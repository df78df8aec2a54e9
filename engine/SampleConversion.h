// Conversion of processed samples back to 16 bits.
#ifndef PELVAR_ENGINE_SAMPLECONVERSION_H
#define PELVAR_ENGINE_SAMPLECONVERSION_H

#include <cstdint>

namespace pelvar {

constexpr float kSampleLimit = 32767.0f;  // symmetric: -32768 is never produced

// Clamp in float before converting: an out-of-range float-to-int16 conversion is undefined,
// and the output contract is symmetric (+-32767). Inside the range the value is truncated
// toward zero. A NaN, which no valid stream produces, becomes silence rather than garbage.
inline int16_t SaturateSample(float x) {
    if (x > kSampleLimit) return 32767;
    if (x < -kSampleLimit) return -32767;
    if (x != x) return 0;
    return static_cast<int16_t>(x);
}

}  // namespace pelvar

#endif
