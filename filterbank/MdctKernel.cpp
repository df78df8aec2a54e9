/*
 * Builds the cosine matrices of an N-bin MDCT once and applies them as plain matrix products. The
 * constructor fills a matrix and its transpose; Forward and Inverse then hand both, with N and the
 * scale, to whichever form the kernel table holds. The scalar forms here share one row-by-row
 * product and differ only in matrix and dimensions.
 */
#include "filterbank/MdctKernel.h"

#include <cmath>

namespace pelvar {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// The scale tests binCount itself because initialisers run before the early return, and zero would
// divide by zero. For N = 4, m is 8 and the scale is sqrt(0.5), about 0.7071.
MdctKernel::MdctKernel(int32_t binCount)
    : m(2 * binCount), scale(binCount > 0 ? std::sqrt(2.0f / static_cast<float>(binCount)) : 0.0f) {
    if (binCount <= 0) return;
    const int32_t n = binCount;
    // Room for both matrices: N = 4 takes 64 floats, with the transpose starting at float 32.
    matrices.Allocate(2 * MdctInverseOffset(n));
    float* forwardMatrix = matrices.Data();
    float* inverseMatrix = forwardMatrix + MdctInverseOffset(n);
    const double phase = (n + 1) / 2.0;
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t i = 0; i < m; ++i) {
            // One rounded value goes to both places, so the two matrices agree bit for bit. For N
            // = 4, phase is 2.5 and entry (0, 0) is cos(0.3125 pi), about 0.5556.
            const float value = static_cast<float>(std::cos(kPi * (k + 0.5) * (i + phase) / n));
            forwardMatrix[k * m + i] = value;
            inverseMatrix[i * n + k] = value;
        }
    }
}

void MatrixRowsScalar(const float* matrix, int32_t rows, int32_t columns, const float* input,
                      float scale, float* output) {
    for (int32_t r = 0; r < rows; ++r) {
        const float* row = matrix + r * columns;
        float sum = 0.0f;
        // The cast drops any extra precision carried by the expression, so the result depends on
        // adding the columns in this order.
        for (int32_t c = 0; c < columns; ++c) sum = static_cast<float>(sum + row[c] * input[c]);
        output[r] = sum * scale;
    }
}

void MdctForwardScalar(const float* forwardMatrix, const float* /*inverseMatrix*/, int32_t binCount,
                       const float* frame, float scale, float* coefficients) {
    MatrixRowsScalar(forwardMatrix, binCount, 2 * binCount, frame, scale, coefficients);
}

void MdctInverseScalar(const float* /*forwardMatrix*/, const float* inverseMatrix, int32_t binCount,
                       const float* coefficients, float scale, float* frame) {
    MatrixRowsScalar(inverseMatrix, 2 * binCount, binCount, coefficients, scale, frame);
}

bool NoMdctAnalysisRun(const float* /*forwardMatrix*/, const float* /*window*/,
                       int32_t /*binCount*/, float /*scale*/, int32_t /*frames*/,
                       const float* /*input*/, float* /*overlap*/, float* const* /*bins*/) {
    // Refuses before touching overlap or bins, which leaves the caller's state intact for the
    // frame-by-frame path.
    return false;
}

bool NoMdctSynthesisRun(const float* /*forwardMatrix*/, const float* /*window*/,
                        int32_t /*binCount*/, float /*scale*/, int32_t /*frames*/,
                        const float* const* /*bins*/, float* /*overlap*/, float* /*output*/) {
    return false;
}

void MdctKernel::Forward(const float* frame, float* coefficients,
                         const KernelTable& kernels) const {
    kernels.mdctForward(ForwardMatrix(), InverseMatrix(), m / 2, frame, scale, coefficients);
}

void MdctKernel::Inverse(const float* coefficients, float* frame,
                         const KernelTable& kernels) const {
    kernels.mdctInverse(ForwardMatrix(), InverseMatrix(), m / 2, coefficients, scale, frame);
}

}  // namespace pelvar
