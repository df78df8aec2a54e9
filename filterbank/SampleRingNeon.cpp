// NEON twin of CopySamplesScalar: sixteen samples per step in four quad-register moves.
#include "filterbank/NeonKernels.h"

#if PELVAR_HAVE_NEON

#include <arm_neon.h>

#include <cstdint>

#include "filterbank/AlignedFloats.h"
#include "filterbank/SampleRing.h"

namespace pelvar {

namespace {

constexpr int32_t kVectorCopyGranule = 16;  // samples per step of the vector copy

bool IsAligned(const float* p) {
    return (reinterpret_cast<std::uintptr_t>(p) % kStorageAlignment) == 0;
}

}  // namespace

void CopySamplesNeon(float* destination, const float* source, int32_t count) {
    if (count <= 0 || count % kVectorCopyGranule != 0 || !IsAligned(source)) {
        CopySamplesScalar(destination, source, count);
        return;
    }
    for (int32_t i = 0; i < count; i += 16) {
        const float32x4x4_t block = vld1q_f32_x4(source + i);
        vst1q_f32_x4(destination + i, block);
    }
}

}  // namespace pelvar

#endif
