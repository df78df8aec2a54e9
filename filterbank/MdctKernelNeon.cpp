// NEON twin of the MDCT matrix products, after the AVX2 form: the outputs are a sum of matrix
// rows, each scaled by one input value, so four outputs advance per fused multiply-add and no
// horizontal sum is needed. Four input values are loaded at once and applied lane by lane.
// Each output is the same sum of the same products as in the scalar form, in another order,
// then multiplied by the scale.
#include "filterbank/NeonKernels.h"

#if PELVAR_HAVE_NEON

#include <arm_neon.h>

#include "filterbank/MdctKernel.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;

// Columns c .. c + 4 * Width - 1 over all rows: Width independent accumulation chains.
template <int32_t Width>
void ColumnGroup(const float* matrix, int32_t rows, int32_t columns, const float* input,
                 float scale, float* output, int32_t c) {
    float32x4_t sum[Width];
    for (int32_t w = 0; w < Width; ++w) sum[w] = vdupq_n_f32(0.0f);
    int32_t r = 0;
    for (; r + kLanes <= rows; r += kLanes) {
        const float32x4_t x = vld1q_f32(input + r);
        const float* row = matrix + r * columns + c;
        for (int32_t w = 0; w < Width; ++w) {
            const float* at = row + w * kLanes;
            sum[w] = vfmaq_laneq_f32(sum[w], vld1q_f32(at), x, 0);
            sum[w] = vfmaq_laneq_f32(sum[w], vld1q_f32(at + columns), x, 1);
            sum[w] = vfmaq_laneq_f32(sum[w], vld1q_f32(at + 2 * columns), x, 2);
            sum[w] = vfmaq_laneq_f32(sum[w], vld1q_f32(at + 3 * columns), x, 3);
        }
    }
    for (; r < rows; ++r) {
        const float* row = matrix + r * columns + c;
        for (int32_t w = 0; w < Width; ++w) {
            sum[w] = vfmaq_n_f32(sum[w], vld1q_f32(row + w * kLanes), input[r]);
        }
    }
    for (int32_t w = 0; w < Width; ++w) {
        vst1q_f32(output + c + w * kLanes, vmulq_n_f32(sum[w], scale));
    }
}

}  // namespace

void MatrixColumnsNeon(const float* matrix, int32_t rows, int32_t columns, const float* input,
                       float scale, float* output) {
    int32_t c = 0;
    for (; c + 4 * kLanes <= columns; c += 4 * kLanes) {
        ColumnGroup<4>(matrix, rows, columns, input, scale, output, c);
    }
    for (; c + kLanes <= columns; c += kLanes) {
        ColumnGroup<1>(matrix, rows, columns, input, scale, output, c);
    }
}

void MdctForwardNeon(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                     const float* frame, float scale, float* coefficients) {
    if (binCount % kLanes != 0) {
        MdctForwardScalar(forwardMatrix, inverseMatrix, binCount, frame, scale, coefficients);
        return;
    }
    MatrixColumnsNeon(inverseMatrix, 2 * binCount, binCount, frame, scale, coefficients);
}

void MdctInverseNeon(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                     const float* coefficients, float scale, float* frame) {
    if (binCount % kLanes != 0) {
        MdctInverseScalar(forwardMatrix, inverseMatrix, binCount, coefficients, scale, frame);
        return;
    }
    MatrixColumnsNeon(forwardMatrix, binCount, 2 * binCount, coefficients, scale, frame);
}

}  // namespace pelvar

#endif
