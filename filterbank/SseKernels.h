// The SSE forms of the filter-bank kernels, each the twin of a scalar form named beside it.
// They live in *Sse.cpp files, the only ones compiled with SSE code generation on 32-bit x86;
// this header therefore declares plain functions only (an inline function compiled with SSE
// could be picked by the linker for scalar callers). The SSE kernel table
// (platform/forms/SseForm.cpp) lists them.
#ifndef PELVAR_FILTERBANK_SSEKERNELS_H
#define PELVAR_FILTERBANK_SSEKERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_SSE

namespace pelvar {

// Ring block copy (twin of CopySamplesScalar): vector loads when the source is 16-byte
// aligned and count a positive multiple of 16 (aligned stores when the destination is
// aligned, unaligned otherwise), the scalar copy for any other run.
void CopySamplesSse(float* destination, const float* source, int32_t count);

// QMF analysis of `pairCount` (even) consecutive input pairs from `input`, two pairs per
// step: low-band outputs to low[0..pairCount-1], high-band outputs to high[...]. Updates the
// history and its position exactly as the same number of scalar FilterPair calls would.
void QmfAnalyzeSse(const float* coefficients, float* history, int32_t* historyPos, int32_t tapCount,
                   const float* input, int32_t pairCount, float* low, float* high);

// QMF synthesis of pairCount (even) pairs (low[k], high[k]) into 2 * pairCount consecutive
// output samples.
void QmfSynthesizeSse(const float* coefficients, float* history, int32_t* historyPos,
                      int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                      float* output);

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

}  // namespace pelvar

#endif

#endif
