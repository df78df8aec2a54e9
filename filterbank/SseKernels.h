// The SSE forms of the filter-bank kernels, each the twin of a scalar form named beside it.
// They live in *Sse.cpp files, the only ones compiled with SSE code generation on 32-bit x86;
// this header therefore declares plain functions only (an inline function compiled with SSE
// could be picked by the linker for scalar callers). The SSE kernel table
// (platform/forms/SseForm.cpp) lists them.
#ifndef PELVAR_FILTERBANK_SSEKERNELS_H
#define PELVAR_FILTERBANK_SSEKERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"
#include "platform/FrameGeometry.h"

#if PELVAR_HAVE_SSE

namespace pelvar {

// Ring block copy (twin of CopySamplesScalar): vector loads when the source is 16-byte
// aligned and count a positive multiple of 16 (aligned stores when the destination is
// aligned, unaligned otherwise), the scalar copy for any other run.
void CopySamplesSse(float* destination, const float* source, int32_t count);

// QMF analysis of `pairCount` consecutive input pairs from `input`, pair after pair:
// low-band outputs to low[0..pairCount-1], high-band outputs to high[...]. Updates the
// history and its position exactly as the same number of scalar FilterPair calls would.
void QmfAnalyzeSse(const float* coefficients, float* history, int32_t* historyPos, int32_t tapCount,
                   const float* input, int32_t pairCount, float* low, float* high);

// QMF synthesis of pairCount pairs (low[k], high[k]) into 2 * pairCount consecutive
// output samples.
void QmfSynthesizeSse(const float* coefficients, float* history, int32_t* historyPos,
                      int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                      float* output);

// The most pairs the polyphase forms' scratch takes in one call: the root's block of 512
// samples. Longer blocks run QmfAnalyzeSse / QmfSynthesizeSse.
constexpr int32_t kMaxPolyphaseSsePairs = kHopLength / 2;
// The same contracts as QmfAnalyzeSse and QmfSynthesizeSse (any pair count), computed four
// pairs at a time as polyphase sums over a straight copy of the history
// (filterbank/QmfPolyphaseSse.cpp); the SSE kernel table lists these.
void QmfAnalyzePolyphaseSse(const float* coefficients, float* history, int32_t* historyPos,
                            int32_t tapCount, const float* input, int32_t pairCount, float* low,
                            float* high);
void QmfSynthesizePolyphaseSse(const float* coefficients, float* history, int32_t* historyPos,
                               int32_t tapCount, const float* low, const float* high,
                               int32_t pairCount, float* output);
// output[r] = scale * (row r of the row-major rows x columns matrix) . input, each as a 4-lane
// dot product combined as (lane0 + lane2) + (lane1 + lane3). columns a multiple of 4.
void MatrixRowsSse(const float* matrix, int32_t rows, int32_t columns, const float* input,
                   float scale, float* output);

// The MDCT products of the SSE form (twins of MdctForwardScalar and MdctInverseScalar):
// MatrixRowsSse where the rows are a multiple of 4 long, the scalar product otherwise.
void MdctForwardSse(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                    const float* frame, float scale, float* coefficients);
void MdctInverseSse(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                    const float* coefficients, float scale, float* frame);

// The whole-block MDCT entries of the kernel table for nodes of 4 bins and blocks of whole
// runs of 4 frames (MdctFramesSse.cpp): the frames side by side in the lanes, each frame's
// values the same as through MdctForwardSse and MdctInverseSse. False for any other bin or
// frame count.
bool MdctAnalysisRunSse(const float* forwardMatrix, const float* window, int32_t binCount,
                        float scale, int32_t frames, const float* input, float* overlap,
                        float* const* bins);
bool MdctSynthesisRunSse(const float* forwardMatrix, const float* window, int32_t binCount,
                         float scale, int32_t frames, const float* const* bins, float* overlap,
                         float* output);

}  // namespace pelvar

#endif

#endif
