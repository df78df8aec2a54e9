// SSE twin of MatrixRowsScalar: each output a 4-lane dot product with unaligned loads, the
// lanes combined as (lane 0 + lane 2) + (lane 1 + lane 3), then scaled.
#include "filterbank/SseKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

namespace pelvar {

void MatrixRowsSse(const float* matrix, int32_t rows, int32_t columns, const float* input,
                   float scale, float* output) {
    for (int32_t r = 0; r < rows; ++r) {
        const float* row = matrix + r * columns;
        __m128 lanes = _mm_setzero_ps();
        for (int32_t c = 0; c < columns; c += 4) {
            lanes = _mm_add_ps(lanes, _mm_mul_ps(_mm_loadu_ps(row + c), _mm_loadu_ps(input + c)));
        }
        const __m128 pairs = _mm_add_ps(lanes, _mm_movehl_ps(lanes, lanes));
        const __m128 total =
            _mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1)));
        output[r] = _mm_cvtss_f32(total) * scale;
    }
}

}  // namespace pelvar

#endif
