// The NEON forms of the filter-bank kernels, each the twin of a scalar form (and of the x86
// forms of the same name). NEON is always present on 64-bit ARM, so they need no run-time
// probe and no flags of their own; they live in *Neon.cpp files like the other forms, and
// callers check NeonKernelsAllowed() (false only while a test forces the scalar forms) and the
// same conditions of wrap and length as for the AVX2 forms.
#ifndef PELVAR_FILTERBANK_NEONKERNELS_H
#define PELVAR_FILTERBANK_NEONKERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_NEON

namespace pelvar {

// The most pairs one QMF call may take: the root's block of 512 samples.
constexpr int32_t kMaxNeonQmfPairs = 256;

// Ring block copy, same contract as CopySamplesSse: source 16-byte aligned, count a positive
// multiple of 16.
void CopySamplesNeon(float* destination, const float* source, int32_t count);

// QMF analysis of `pairCount` (at most kMaxNeonQmfPairs) consecutive input pairs, same
// contract as QmfAnalyzeAvx2: the polyphase sums of a straight copy of the history, four
// pairs per vector; history and position end as after as many scalar FilterPair calls.
void QmfAnalyzeNeon(const float* coefficients, float* history, int32_t* historyPos,
                    int32_t tapCount, const float* input, int32_t pairCount, float* low,
                    float* high);

// QMF synthesis, same contract as QmfSynthesizeAvx2.
void QmfSynthesizeNeon(const float* coefficients, float* history, int32_t* historyPos,
                       int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                       float* output);

// The product with the transposed matrix, same contract as MatrixColumnsAvx2: output[c] =
// scale * sum over r of input[r] * matrix[r * columns + c]; columns a multiple of 4.
void MatrixColumnsNeon(const float* matrix, int32_t rows, int32_t columns, const float* input,
                       float scale, float* output);

}  // namespace pelvar

#endif

#endif
