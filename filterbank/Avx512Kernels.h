// The AVX-512 forms of the QMF block kernels, each the twin of its AVX2+FMA form with the same
// values to the bit. They live in *Avx512.cpp files, the only ones compiled with -mavx512f, so
// this header declares plain functions only. The AVX-512 kernel table
// (platform/forms/Avx512Form.cpp) puts them over the AVX2+FMA table's QMF entries.
#ifndef PELVAR_FILTERBANK_AVX512KERNELS_H
#define PELVAR_FILTERBANK_AVX512KERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_AVX512

namespace pelvar {

// QMF analysis and synthesis, same contract and same values as QmfAnalyzeAvx2 and
// QmfSynthesizeAvx2: sixteen pairs per vector for the tree's blocks (32 or 64 taps, a
// history that stays straight, whole groups of sixteen pairs), the AVX2+FMA kernel for any
// other block.
void QmfAnalyzeAvx512(const float* coefficients, float* history, int32_t* historyPos,
                      int32_t tapCount, const float* input, int32_t pairCount, float* low,
                      float* high);
void QmfSynthesizeAvx512(const float* coefficients, float* history, int32_t* historyPos,
                         int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                         float* output);

}  // namespace pelvar

#endif

#endif
