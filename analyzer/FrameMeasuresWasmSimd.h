// WebAssembly SIMD twins of the analyzer's scans (FrameMeasures.h), listed by the wasm SIMD
// kernel table.
#ifndef PELVAR_ANALYZER_FRAMEMEASURESWASMSIMD_H
#define PELVAR_ANALYZER_FRAMEMEASURESWASMSIMD_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_WASM_SIMD

namespace pelvar {

// Same contract and results as CountAutocorrPeaks: the peak and valley tests four lags at a
// time, then the rules over the marked lags in order.
int32_t CountAutocorrPeaksWasmSimd(const float* r, int32_t n, float threshold, int32_t* peakLags);

// Twin of LogPeakValleyRange, four bins at a time: the same range and the same bin.
float LogPeakValleyRangeWasmSimd(const float* v, int32_t* peakBin);

}  // namespace pelvar

#endif

#endif
