// NEON forms of the log-spectrum pass of MeasureFrame, twins of the scalar loop there (with
// std::log) and of LogPeakValleyRange, with the contracts of their AVX2 forms (LogAvx2.h).
#ifndef PELVAR_ANALYZER_LOGNEON_H
#define PELVAR_ANALYZER_LOGNEON_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_NEON

namespace pelvar {

// For k < count: magnitude[k] += 1, then logMagnitude[k] = ln(magnitude[k]), four at a time,
// within about one unit in the last place of the correctly rounded logarithm (positive finite
// arguments; infinities and NaNs pass through). count a multiple of 4.
void AddOneAndLogNeon(float* magnitude, float* logMagnitude, int32_t count);

// Twin of LogPeakValleyRange, four bins at a time: the same range and the same peak bin, exactly.
// Reads v up to bin 303.
float LogPeakValleyRangeNeon(const float* v, int32_t* peakBin);

}  // namespace pelvar

#endif

#endif
