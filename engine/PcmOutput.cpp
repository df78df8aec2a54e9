/*
 * Scalar output conversion to interleaved pairs, which also finishes the vector forms' leftover
 * pairs.
 */
#include "engine/PcmOutput.h"

#include "engine/SampleConversion.h"

namespace pelvar {

// Neither input may overlap out: __restrict promises the compiler that.
void InterleavePcm16Scalar(const float* __restrict first, const float* __restrict second,
                           int32_t count, int16_t* __restrict out) {
    for (int32_t i = 0; i < count; ++i) {
        out[2 * i] = SaturateSample(first[i]);
        out[2 * i + 1] = SaturateSample(second[i]);
    }
}

}  // namespace pelvar
