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
    int32_t r = 0;
    // Four rows at a time share each input load; their lane sums are transposed so that lane
    // j of `even` and `odd` holds row j's (lane 0 + lane 2) and (lane 1 + lane 3), added in
    // the same order as below.
    for (; r + kLanes <= rows; r += kLanes) {
        const float* row = matrix + r * columns;
        __m128 lanes0 = _mm_setzero_ps();
        __m128 lanes1 = _mm_setzero_ps();
        __m128 lanes2 = _mm_setzero_ps();
        __m128 lanes3 = _mm_setzero_ps();
        for (int32_t c = 0; c < columns; c += 4) {
            const __m128 x = _mm_loadu_ps(input + c);
            lanes0 = _mm_add_ps(lanes0, _mm_mul_ps(_mm_loadu_ps(row + c), x));
            lanes1 = _mm_add_ps(lanes1, _mm_mul_ps(_mm_loadu_ps(row + columns + c), x));
            lanes2 = _mm_add_ps(lanes2, _mm_mul_ps(_mm_loadu_ps(row + 2 * columns + c), x));
            lanes3 = _mm_add_ps(lanes3, _mm_mul_ps(_mm_loadu_ps(row + 3 * columns + c), x));
        }
        _MM_TRANSPOSE4_PS(lanes0, lanes1, lanes2, lanes3);
        const __m128 total = _mm_add_ps(_mm_add_ps(lanes0, lanes2), _mm_add_ps(lanes1, lanes3));
        _mm_storeu_ps(output + r, _mm_mul_ps(total, _mm_set1_ps(scale)));
    }
    for (; r < rows; ++r) {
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
