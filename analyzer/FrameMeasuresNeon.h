// NEON twins of the analyzer's two scans, CountAutocorrPeaks and LogPeakValleyRange
// (FrameMeasures.h), with the contracts of their AVX2 forms: comparisons only, so the results
// are exactly the scalar forms'.
#ifndef PELVAR_ANALYZER_FRAMEMEASURESNEON_H
#define PELVAR_ANALYZER_FRAMEMEASURESNEON_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_NEON

namespace pelvar {

// The peak and valley tests four lags at a time, then the rules over the marked lags in order.
int32_t CountAutocorrPeaksNeon(const float* r, int32_t n, float threshold, int32_t* peakLags);

// Four bins at a time: the same range and the same peak bin. Reads v up to bin 303.
float LogPeakValleyRangeNeon(const float* v, int32_t* peakBin);

}  // namespace pelvar

#endif

#endif
