// The WebAssembly SIMD forms of the filter-bank kernels, each the twin of a scalar form named
// beside it, listed by the wasm SIMD kernel table (platform/forms/WasmSimdForm.cpp).
#ifndef PELVAR_FILTERBANK_WASMSIMDKERNELS_H
#define PELVAR_FILTERBANK_WASMSIMDKERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_WASM_SIMD

namespace pelvar {

// QMF analysis and synthesis with the contracts of QmfAnalyzeSse and QmfSynthesizeSse. The
// pairs are computed four at a time from a straight copy of the filter history, each output a
// polyphase sum (the layout of the AVX2+FMA form, QmfNodeAvx2.cpp, on four lanes); the
// circular history and its position end up exactly as after the same number of scalar
// FilterPair calls. Any pair count: longer blocks go through in parts of a hop's pairs.
void QmfAnalyzeWasmSimd(const float* coefficients, float* history, int32_t* historyPos,
                        int32_t tapCount, const float* input, int32_t pairCount, float* low,
                        float* high);
void QmfSynthesizeWasmSimd(const float* coefficients, float* history, int32_t* historyPos,
                           int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                           float* output);

}  // namespace pelvar

#endif

#endif
