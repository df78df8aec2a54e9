// AVX2+FMA twin of the MDCT matrix products. The scalar and SSE forms take one dot product per
// output, each ending in a horizontal sum. Here the product runs over the transposed matrix
// instead: the outputs are a sum of matrix rows, each scaled by one input value, so eight
// outputs advance per fused multiply-add and no horizontal sum is needed. Each output is the
// same sum of the same products in another order, then multiplied by the scale.
#include "filterbank/Avx2Kernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;  // the narrowest vector of the column sums

}  // namespace

void MatrixColumnsAvx2(const float* matrix, int32_t rows, int32_t columns, const float* input,
                       float scale, float* output) {
    int32_t c = 0;
    for (; c + 16 <= columns; c += 16) {
        __m256 first = _mm256_setzero_ps();
        __m256 second = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int32_t r = 0; r < rows; ++r) {
            const __m256 x = _mm256_broadcast_ss(input + r);
            const float* row = matrix + r * columns + c;
            first = _mm256_fmadd_ps(x, _mm256_loadu_ps(row), first);
            second = _mm256_fmadd_ps(x, _mm256_loadu_ps(row + 8), second);
        }
        const __m256 s = _mm256_set1_ps(scale);
        _mm256_storeu_ps(output + c, _mm256_mul_ps(first, s));
        _mm256_storeu_ps(output + c + 8, _mm256_mul_ps(second, s));
    }
    for (; c + 8 <= columns; c += 8) {
        __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int32_t r = 0; r < rows; ++r) {
            sum = _mm256_fmadd_ps(_mm256_broadcast_ss(input + r),
                                  _mm256_loadu_ps(matrix + r * columns + c), sum);
        }
        _mm256_storeu_ps(output + c, _mm256_mul_ps(sum, _mm256_set1_ps(scale)));
    }
    for (; c + 4 <= columns; c += 4) {
        __m128 sum = _mm_setzero_ps();
#pragma GCC unroll 8
        for (int32_t r = 0; r < rows; ++r) {
            sum = _mm_fmadd_ps(_mm_broadcast_ss(input + r), _mm_loadu_ps(matrix + r * columns + c),
                               sum);
        }
        _mm_storeu_ps(output + c, _mm_mul_ps(sum, _mm_set1_ps(scale)));
    }
}

// Both products as sums over the transposed matrix: the forward one (N outputs, 2N inputs)
// over the inverse matrix, the inverse one over the forward matrix.
void MdctForwardAvx2(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                     const float* frame, float scale, float* coefficients) {
    if (binCount % kLanes != 0) {
        MdctForwardSse(forwardMatrix, inverseMatrix, binCount, frame, scale, coefficients);
        return;
    }
    MatrixColumnsAvx2(inverseMatrix, 2 * binCount, binCount, frame, scale, coefficients);
}

void MdctInverseAvx2(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                     const float* coefficients, float scale, float* frame) {
    if (binCount % kLanes != 0) {
        MdctInverseSse(forwardMatrix, inverseMatrix, binCount, coefficients, scale, frame);
        return;
    }
    MatrixColumnsAvx2(forwardMatrix, binCount, 2 * binCount, coefficients, scale, frame);
}

}  // namespace pelvar

#endif
