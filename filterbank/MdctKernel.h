// The modified discrete cosine transform of an N-bin MDCT node as a direct matrix product:
// forward X[k] = s * sum_n x[n] F(k, n) over a frame of 2N samples, inverse
// y[n] = s * sum_k X[k] F(k, n), with F(k, n) = cos(pi (k + 1/2)(n + (N + 1)/2) / N) computed in
// double and stored in float, and s = sqrt(2 / N). With a KBD window before the forward and
// after the inverse transform and 50 % overlap-add, analysis and synthesis reconstruct the
// input delayed by N samples with unit gain.
#ifndef PELVAR_FILTERBANK_MDCTKERNEL_H
#define PELVAR_FILTERBANK_MDCTKERNEL_H

#include <cstdint>

#include "filterbank/AlignedFloats.h"
#include "platform/KernelTable.h"

namespace pelvar {

// Where the inverse (transposed) matrix of an N-bin kernel starts, in floats from the forward
// one (MdctKernel::ForwardMatrix).
constexpr int32_t MdctInverseOffset(int32_t binCount) {
    return 2 * binCount * binCount;
}

class MdctKernel {
public:
    // binCount 0 builds nothing. Throws std::bad_alloc when the matrices cannot be allocated.
    explicit MdctKernel(int32_t binCount);

    // 2N frame samples in, N coefficients out, in the form of `kernels`.
    void Forward(const float* frame, float* coefficients, const KernelTable& kernels) const;
    // N coefficients in, 2N samples out.
    void Inverse(const float* coefficients, float* frame, const KernelTable& kernels) const;

    int32_t WindowLength() const { return m; }
    float Scale() const { return scale; }
    const float* ForwardMatrix() const { return matrices.Data(); }
    const float* InverseMatrix() const { return matrices.Data() + MdctInverseOffset(m / 2); }

private:
    int32_t m;  // window length 2N
    float scale;
    // The forward matrix (N rows x 2N columns, row-major), then its transpose (2N rows x N
    // columns), MdctInverseOffset floats on: one block, so that a whole-block entry of the
    // kernel table, which is handed the forward matrix, reaches the transpose too.
    AlignedFloats matrices;
};

// Scalar form of the matrix-times-vector product: each output accumulated in place, rounded to
// single precision after every addition, then multiplied by `scale`. Its SSE twin is
// MatrixRowsSse (SseKernels.h).
void MatrixRowsScalar(const float* matrix, int32_t rows, int32_t columns, const float* input,
                      float scale, float* output);

// The scalar forms of the kernel table's MDCT products: the forward matrix (N rows of 2N) times
// the frame, the inverse matrix (2N rows of N) times the coefficients. The twins of the other
// forms are in SseKernels.h and Avx2Kernels.h.
void MdctForwardScalar(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                       const float* frame, float scale, float* coefficients);
void MdctInverseScalar(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                       const float* coefficients, float scale, float* frame);

// The kernel table's whole-block MDCT entries of the forms without them: always false, so
// that the node goes frame by frame.
bool NoMdctAnalysisRun(const float* forwardMatrix, const float* window, int32_t binCount,
                       float scale, int32_t frames, const float* input, float* overlap,
                       float* const* bins);
bool NoMdctSynthesisRun(const float* forwardMatrix, const float* window, int32_t binCount,
                        float scale, int32_t frames, const float* const* bins, float* overlap,
                        float* output);

}  // namespace pelvar

#endif
