// SSE twin of CopySamplesScalar. Only this kind of file includes the intrinsics headers and,
// on 32-bit x86, is compiled with -msse.
#include "filterbank/SseKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

namespace pelvar {

void CopySamplesSse(float* destination, const float* source, int32_t count) {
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
