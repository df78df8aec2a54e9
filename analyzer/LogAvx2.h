// AVX2+FMA form of the log-spectrum pass of MeasureFrame (the scalar form is the loop there,
// with std::log). A plain declaration only: LogAvx2.cpp alone is compiled with -mavx2 -mfma.
#ifndef PELVAR_ANALYZER_LOGAVX2_H
#define PELVAR_ANALYZER_LOGAVX2_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_AVX2

namespace pelvar {

// For k < count: magnitude[k] += 1, then logMagnitude[k] = ln(magnitude[k]), eight at a time;
// the logarithm is within about one unit in the last place of the correctly rounded one
// (positive finite arguments; infinities and NaNs pass through). count a multiple of 8.
void AddOneAndLogAvx2(float* magnitude, float* logMagnitude, int32_t count);

}  // namespace pelvar

#endif

#endif
