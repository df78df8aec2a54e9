// AVX2 twin of CopySamplesScalar: 32 samples per step in 256-bit moves, then 8 at a time, where
// both ends sit on 32-byte boundaries, else 8 at a time in 128-bit moves; runs that are no
// multiple of 8 go to the SSE form (which takes multiples of 16 from an aligned source, else
// the scalar copy).
#include "filterbank/Avx2Kernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include <cstdint>

#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
constexpr int32_t kHalfLanes = kLanes / 2;
constexpr int32_t kStep = 4 * kLanes;
constexpr uintptr_t kVectorBytes = sizeof(__m256);

bool BothOnVectorBoundaries(const float* destination, const float* source) {
    const uintptr_t addresses =
        reinterpret_cast<uintptr_t>(destination) | reinterpret_cast<uintptr_t>(source);
    return addresses % kVectorBytes == 0;
}

}  // namespace

void CopySamplesAvx2(float* destination, const float* source, int32_t count) {
    if (count <= 0 || count % kLanes != 0) {
        CopySamplesSse(destination, source, count);
        return;
    }
    int32_t i = 0;
    if (!BothOnVectorBoundaries(destination, source)) {
        // Ring slots and blocks sit on 16-byte boundaries, often between two 32-byte ones:
        // half of such 256-bit moves would cross a cache line, which costs more than twice as
        // many 128-bit moves, none of which crosses one.
        for (; i < count; i += kLanes) {
            const __m128 low = _mm_loadu_ps(source + i);
            const __m128 high = _mm_loadu_ps(source + i + kHalfLanes);
            _mm_storeu_ps(destination + i, low);
            _mm_storeu_ps(destination + i + kHalfLanes, high);
        }
        return;
    }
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
