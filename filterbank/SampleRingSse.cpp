// SSE twin of CopySamplesScalar. Only this kind of file includes the intrinsics headers and,
// on 32-bit x86, is compiled with -msse.
#include "filterbank/SseKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include "filterbank/AlignedFloats.h"
#include "filterbank/SampleRing.h"

namespace pelvar {

namespace {

constexpr int32_t kVectorCopyGranule = 16;  // samples per step of the vector copy

bool IsAligned(const float* p) {
    return (reinterpret_cast<std::uintptr_t>(p) % kStorageAlignment) == 0;
}

}  // namespace

void CopySamplesSse(float* destination, const float* source, int32_t count) {
    if (count <= 0 || count % kVectorCopyGranule != 0 || !IsAligned(source)) {
        CopySamplesScalar(destination, source, count);
        return;
    }
    const bool alignedDestination = (reinterpret_cast<std::uintptr_t>(destination) & 15u) == 0;
    if (alignedDestination) {
        for (int32_t i = 0; i < count; i += 16) {
            _mm_store_ps(destination + i, _mm_load_ps(source + i));
            _mm_store_ps(destination + i + 4, _mm_load_ps(source + i + 4));
            _mm_store_ps(destination + i + 8, _mm_load_ps(source + i + 8));
            _mm_store_ps(destination + i + 12, _mm_load_ps(source + i + 12));
        }
    } else {
        for (int32_t i = 0; i < count; i += 16) {
            _mm_storeu_ps(destination + i, _mm_load_ps(source + i));
            _mm_storeu_ps(destination + i + 4, _mm_load_ps(source + i + 4));
            _mm_storeu_ps(destination + i + 8, _mm_load_ps(source + i + 8));
            _mm_storeu_ps(destination + i + 12, _mm_load_ps(source + i + 12));
        }
    }
}

}  // namespace pelvar

#endif
