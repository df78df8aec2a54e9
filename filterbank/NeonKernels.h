// The NEON forms of the filter-bank kernels (the NEON form's table entries, platform/forms/),
// each the twin of a scalar form and with the contract of the AVX2 form of the same name. NEON
// is always present on 64-bit ARM, so they need no flags of their own; like the other forms
// they live in *Neon.cpp files, and take any input the scalar forms take, falling back to
// those where a length or an alignment does not suit them.
#ifndef PELVAR_FILTERBANK_NEONKERNELS_H
#define PELVAR_FILTERBANK_NEONKERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"
#include "platform/FrameGeometry.h"

#if PELVAR_HAVE_NEON

namespace pelvar {

// The most pairs the polyphase layout takes in one call: the root's block of a hop.
// Longer calls run the scalar form.
constexpr int32_t kMaxNeonQmfPairs = kHopLength / 2;

// Ring block copy, same contract as CopySamplesSse: sixteen samples per step from a 16-byte
// aligned source; other counts and sources take the scalar copy.
void CopySamplesNeon(float* destination, const float* source, int32_t count);

// QMF analysis of `pairCount` consecutive input pairs, same contract as QmfAnalyzeAvx2: the
// polyphase sums of a straight copy of the history, four pairs per vector; history and
// position end as after as many scalar FilterPair calls.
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

// The MDCT products of this form (twins of MdctForwardScalar and MdctInverseScalar): both over
// the transposed matrix with MatrixColumnsNeon when the bin count is a multiple of 4.
void MdctForwardNeon(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                     const float* frame, float scale, float* coefficients);
void MdctInverseNeon(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                     const float* coefficients, float scale, float* frame);

}  // namespace pelvar

#endif

#endif
