// AVX2 twin of CopySamplesScalar: 32 samples per step in 256-bit moves, then 8 at a time; runs
// that are no multiple of 8 go to the SSE form (which takes multiples of 16 from an aligned
// source, else the scalar copy).
#include "filterbank/Avx2Kernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
constexpr int32_t kStep = 4 * kLanes;

}  // namespace

void CopySamplesAvx2(float* destination, const float* source, int32_t count) {
    if (count <= 0 || count % kLanes != 0) {
        CopySamplesSse(destination, source, count);
        return;
    }
    int32_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        const __m256 a = _mm256_loadu_ps(source + i);
        const __m256 b = _mm256_loadu_ps(source + i + kLanes);
        const __m256 c = _mm256_loadu_ps(source + i + 2 * kLanes);
        const __m256 d = _mm256_loadu_ps(source + i + 3 * kLanes);
        _mm256_storeu_ps(destination + i, a);
        _mm256_storeu_ps(destination + i + kLanes, b);
        _mm256_storeu_ps(destination + i + 2 * kLanes, c);
        _mm256_storeu_ps(destination + i + 3 * kLanes, d);
    }
    for (; i < count; i += kLanes) _mm256_storeu_ps(destination + i, _mm256_loadu_ps(source + i));
}

}  // namespace pelvar

#endif
