/*
 * Plain scalar intake: splits interleaved sample pairs into two channels, and windows two hops
 * into one frame while measuring its level; the vector forms hand the splitter their leftover
 * pairs.
 */
#include "engine/FrameIntake.h"

#include "analyzer/FrameMeasures.h"
#include "platform/FrameGeometry.h"

namespace pelvar {

void DeinterleavePcm16Scalar(const int16_t* __restrict source, int32_t count,
                             float* __restrict first, float* __restrict second,
                             float* __restrict firstRing, float* __restrict secondRing) {
    // Counts pairs, not samples: a count of 3 reads source[0] to source[5], and 0 writes nothing.
    for (int32_t i = 0; i < count; ++i) {
        const float s0 = static_cast<float>(source[2 * i]);
        const float s1 = static_cast<float>(source[2 * i + 1]);
        first[i] = s0;
        second[i] = s1;
        firstRing[i] = s0;
        secondRing[i] = s1;
    }
}

float WindowFrameScalar(const float* __restrict older, const float* __restrict newer,
                        const float* __restrict window, float* __restrict windowed) {
    for (int32_t i = 0; i < kHopLength; ++i) windowed[i] = older[i] * window[i];
    for (int32_t i = 0; i < kHopLength; ++i) {
        windowed[kHopLength + i] = newer[i] * window[kHopLength + i];
    }
    // Both halves must be stored first, because the level is measured on the windowed samples, not
    // the input.
    return MeanAbsLevel(windowed);
}

void WindowFramesScalar(const float* const* older, const float* const* newer, const float* window,
                        float* const* windowed, float* levels) {
    for (int32_t c = 0; c < 2; ++c) {
        // The channels share only the read-only window, so neither result depends on the other.
        levels[c] = WindowFrameScalar(older[c], newer[c], window, windowed[c]);
    }
}

}  // namespace pelvar
