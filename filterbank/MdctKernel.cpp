#include "filterbank/MdctKernel.h"

#include <cmath>

#include "filterbank/Avx2Kernels.h"
#include "filterbank/KernelChoice.h"
#include "filterbank/NeonKernels.h"
#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr double kPi = 3.14159265358979323846;
#if PELVAR_HAVE_SSE || PELVAR_HAVE_NEON
constexpr int32_t kLanes = 4;  // the vector products need lengths of a multiple of 4
#endif

}  // namespace

MdctKernel::MdctKernel(int32_t binCount)
    : m(2 * binCount), scale(binCount > 0 ? std::sqrt(2.0f / static_cast<float>(binCount)) : 0.0f) {
    if (binCount <= 0) return;
    const int32_t n = binCount;
    forwardMatrix.Allocate(n * m);
    inverseMatrix.Allocate(m * n);
    const double phase = (n + 1) / 2.0;
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t i = 0; i < m; ++i) {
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
        for (int32_t c = 0; c < columns; ++c) sum = static_cast<float>(sum + row[c] * input[c]);
        output[r] = sum * scale;
    }
}

void MdctKernel::Forward(const float* frame, float* coefficients) const {
    const int32_t n = m / 2;
#if PELVAR_HAVE_NEON
    // The same sums over the transposed matrix: N outputs, 2N inputs.
    if (n % kLanes == 0 && NeonKernelsAllowed()) {
        MatrixColumnsNeon(inverseMatrix.Data(), m, n, frame, scale, coefficients);
        return;
    }
#endif
#if PELVAR_HAVE_SSE
    if (m % kLanes == 0 && VectorKernelsAllowed()) {
#if PELVAR_HAVE_AVX2
        // The same sums over the transposed matrix: N outputs, 2N inputs.
        if (n % kLanes == 0 && Avx2KernelsAllowed()) {
            MatrixColumnsAvx2(inverseMatrix.Data(), m, n, frame, scale, coefficients);
            return;
        }
#endif
        MatrixRowsSse(forwardMatrix.Data(), n, m, frame, scale, coefficients);
        return;
    }
#endif
    MatrixRowsScalar(forwardMatrix.Data(), n, m, frame, scale, coefficients);
}

void MdctKernel::Inverse(const float* coefficients, float* frame) const {
    const int32_t n = m / 2;
#if PELVAR_HAVE_NEON
    if (n % kLanes == 0 && NeonKernelsAllowed()) {
        MatrixColumnsNeon(forwardMatrix.Data(), n, m, coefficients, scale, frame);
        return;
    }
#endif
#if PELVAR_HAVE_SSE
    if (n % kLanes == 0 && VectorKernelsAllowed()) {
#if PELVAR_HAVE_AVX2
        if (Avx2KernelsAllowed()) {
            MatrixColumnsAvx2(forwardMatrix.Data(), n, m, coefficients, scale, frame);
            return;
        }
#endif
        MatrixRowsSse(inverseMatrix.Data(), m, n, coefficients, scale, frame);
        return;
    }
#endif
    MatrixRowsScalar(inverseMatrix.Data(), m, n, coefficients, scale, frame);
}

}  // namespace pelvar
