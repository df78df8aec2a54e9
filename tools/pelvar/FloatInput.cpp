/*
 * Repairs a block of samples in place and adds to the caller's counters without resetting them, so
 * the counts can run over many blocks.
 */
#include "FloatInput.h"

#include <cmath>

namespace pelvar_tool {

namespace {
constexpr float kFullScale = 32768.0f;  // a float file's 1.0, in 16-bit scale
}

void RepairFloatSamples(float* samples, size_t count, SampleRepairs& repairs) {
    for (size_t i = 0; i < count; ++i) {
        const float value = samples[i];
        // Tested first because NaN fails both comparisons below and an infinity would be counted
        // as clipped.
        if (!std::isfinite(value)) {
            samples[i] = 0.0f;
            ++repairs.replaced;
        } else if (value > kFullScale || value < -kFullScale) {
            samples[i] = std::copysign(kFullScale, value);
            ++repairs.clipped;
        }
    }
}

}  // namespace pelvar_tool
