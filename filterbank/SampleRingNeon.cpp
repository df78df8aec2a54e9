// NEON twin of CopySamplesScalar: sixteen samples per step in four quad-register moves.
#include "filterbank/NeonKernels.h"

#if PELVAR_HAVE_NEON

#include <arm_neon.h>

namespace pelvar {

void CopySamplesNeon(float* destination, const float* source, int32_t count) {
    for (int32_t i = 0; i < count; i += 16) {
        const float32x4x4_t block = vld1q_f32_x4(source + i);
        vst1q_f32_x4(destination + i, block);
    }
}

}  // namespace pelvar

#endif
