// AVX2 twin of CountAutocorrPeaks (FrameMeasures.h). A plain declaration only:
// FrameMeasuresAvx2.cpp alone is compiled with -mavx2 -mfma.
#ifndef PELVAR_ANALYZER_FRAMEMEASURESAVX2_H
#define PELVAR_ANALYZER_FRAMEMEASURESAVX2_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_AVX2

namespace pelvar {

// Same contract and results as CountAutocorrPeaks: the peak and valley tests eight lags at a
// time, then the rules over the marked lags in order.
int32_t CountAutocorrPeaksAvx2(const float* r, int32_t n, float threshold, int32_t* peakLags);

}  // namespace pelvar

#endif

#endif
