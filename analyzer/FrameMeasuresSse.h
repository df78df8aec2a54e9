// SSE twins of the analyzer's scans, CountAutocorrPeaks, LogPeakValleyRange and PeriodicityPeak
// (FrameMeasures.h): comparisons, minima and maxima only, so the results are exactly the scalar
// forms'; and the spectrum pass where SSE2 is at hand. Declares plain functions only:
// FrameMeasuresSse.cpp is the one file of the analyzer compiled with SSE code generation on
// 32-bit x86.
#ifndef PELVAR_ANALYZER_FRAMEMEASURESSSE_H
#define PELVAR_ANALYZER_FRAMEMEASURESSSE_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_SSE

namespace pelvar {

// The peak and valley tests eight lags at a time (as the AVX2 form: against the largest and
// smallest neighbour, the exact tests again where a NaN is near), then the rules over the
// marked lags in order.
int32_t CountAutocorrPeaksSse(const float* r, int32_t n, float threshold, int32_t* peakLags);

// Four bins at a time: the same range and the same peak bin. Reads v up to bin 300.
float LogPeakValleyRangeSse(const float* v, int32_t* peakBin);

// The first negative lag and the maximum from it, four lags at a time.
float PeriodicityPeakSse(const float* r);

// The spectrum pass of the SSE form needs SSE2's double vectors: every 64-bit x86 build has
// them. The same results as MeasureSpectrum, to the bit (the logarithms are the library's).
#if defined(__SSE2__)
#define PELVAR_HAVE_SPECTRUM_SSE2 1
void MeasureSpectrumSse2(const float* spectrum, float* power, float* magnitude,
                         float* plainMagnitude, float* logMagnitude);
#else
#define PELVAR_HAVE_SPECTRUM_SSE2 0
#endif

}  // namespace pelvar

#endif

#ifndef PELVAR_HAVE_SPECTRUM_SSE2
#define PELVAR_HAVE_SPECTRUM_SSE2 0
#endif

#endif
