// The AVX2+FMA forms of the heaviest filter-bank kernels, each the twin of an SSE and a scalar
// form. They live in *Avx2.cpp files, the only ones compiled with -mavx2 -mfma, so this header
// declares plain functions only (an inline function compiled for AVX2 could be picked by the
// linker for callers on processors without it). The AVX2+FMA kernel table
// (platform/forms/Avx2FmaForm.cpp) lists them.
#ifndef PELVAR_FILTERBANK_AVX2KERNELS_H
#define PELVAR_FILTERBANK_AVX2KERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"
#include "platform/FrameGeometry.h"

#if PELVAR_HAVE_AVX2

namespace pelvar {

// The most pairs the vector scratch takes in one call: the root's block of 512 samples.
// Longer blocks run the SSE form.
constexpr int32_t kMaxAvx2QmfPairs = kHopLength / 2;

// Ring block copy (twin of CopySamplesScalar, SampleRingAvx2.cpp): 256-bit moves for runs of
// a multiple of 8, the SSE form for any other run.
void CopySamplesAvx2(float* destination, const float* source, int32_t count);

// QMF analysis of `pairCount` consecutive input pairs, same contract as QmfAnalyzeSse. The
// pairs are computed eight at a time from a straight copy of the filter history, each output a
// polyphase sum; the circular history and its position end up exactly as after the same
// number of scalar FilterPair calls.
void QmfAnalyzeAvx2(const float* coefficients, float* history, int32_t* historyPos,
                    int32_t tapCount, const float* input, int32_t pairCount, float* low,
                    float* high);

// QMF synthesis, same contract as QmfSynthesizeSse.
void QmfSynthesizeAvx2(const float* coefficients, float* history, int32_t* historyPos,
                       int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                       float* output);

// QMF synthesis with exactly QmfSynthesizeScalar's values (its double-precision sums in its
// order), four pairs at a time in the lanes of double-precision vectors
// (QmfScalarSumsAvx2.cpp).
void QmfScalarSumsAvx2(const float* coefficients, float* history, int32_t* historyPos,
                       int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                       float* output);

// output[c] = scale * sum over r of input[r] * matrix[r * columns + c], for c < columns: the
// product of a vector with the transpose of the row-major rows x columns `matrix`, formed as a
// sum of scaled rows. columns a multiple of 4.
void MatrixColumnsAvx2(const float* matrix, int32_t rows, int32_t columns, const float* input,
                       float scale, float* output);

// The MDCT products of this form (twins of MdctForwardScalar and MdctInverseScalar):
// MatrixColumnsAvx2 over the transposed matrix where N is a multiple of 4, the SSE form
// otherwise.
void MdctForwardAvx2(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                     const float* frame, float scale, float* coefficients);
void MdctInverseAvx2(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                     const float* coefficients, float scale, float* frame);

// The whole-block MDCT entries of the kernel table for nodes of 4 bins and blocks of whole
// runs of 8 frames (the tree's 4-bin node: 8 frames a block), the frames side by side in the
// lanes, and for nodes of 16 bins and an even frame count (the tree's 16-bin node: 2 frames a
// block), two frames a pass with the matrices of an MdctKernel (the transpose after the
// forward matrix); each frame's values the same as through MdctForwardAvx2 and
// MdctInverseAvx2. False for any other bin or frame count.
bool MdctAnalysisRunAvx2(const float* forwardMatrix, const float* window, int32_t binCount,
                         float scale, int32_t frames, const float* input, float* overlap,
                         float* const* bins);
bool MdctSynthesisRunAvx2(const float* forwardMatrix, const float* window, int32_t binCount,
                          float scale, int32_t frames, const float* const* bins, float* overlap,
                          float* output);

}  // namespace pelvar

#endif

#endif
