// SSE twin of MatrixRowsScalar: each output a 4-lane dot product with unaligned loads, the
// lanes combined as (lane 0 + lane 2) + (lane 1 + lane 3), then scaled.
#include "filterbank/SseKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include "filterbank/MdctKernel.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;  // the dot product needs rows of a multiple of 4

}  // namespace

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

void MdctForwardSse(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                    const float* frame, float scale, float* coefficients) {
    const int32_t m = 2 * binCount;
    if (m % kLanes != 0) {
        MdctForwardScalar(forwardMatrix, inverseMatrix, binCount, frame, scale, coefficients);
        return;
    }
    MatrixRowsSse(forwardMatrix, binCount, m, frame, scale, coefficients);
}

void MdctInverseSse(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                    const float* coefficients, float scale, float* frame) {
    if (binCount % kLanes != 0) {
        MdctInverseScalar(forwardMatrix, inverseMatrix, binCount, coefficients, scale, frame);
        return;
    }
    MatrixRowsSse(inverseMatrix, 2 * binCount, binCount, coefficients, scale, frame);
}

}  // namespace pelvar

#endif
