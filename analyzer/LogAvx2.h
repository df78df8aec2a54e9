// AVX2+FMA forms of the log-spectrum pass of MeasureFrame (the scalar forms are the loop
// there, with std::log, and LogPeakValleyRange). A plain declaration only: LogAvx2.cpp alone is
// compiled with -mavx2 -mfma.
#ifndef PELVAR_ANALYZER_LOGAVX2_H
#define PELVAR_ANALYZER_LOGAVX2_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_AVX2

namespace pelvar {

// For k < count: magnitude[k] += 1, then logMagnitude[k] = ln(magnitude[k]), eight at a time;
// the logarithm is within about one unit in the last place of the correctly rounded one
// (positive finite arguments; infinities and NaNs pass through). The last count % 8 bins
// take the scalar form, AddOneAndLog.
void AddOneAndLogAvx2(float* magnitude, float* logMagnitude, int32_t count);

// Twin of MeasureSpectrum (FrameMeasures.h) with this form's passes: the same results, to the
// bit, as MagnitudeAndPowerAvx2 and then AddOneAndLogAvx2 over kLogBins bins.
void MeasureSpectrumAvx2(const float* spectrum, float* power, float* magnitude,
                         float* plainMagnitude, float* logMagnitude);

// Twin of LogPeakValleyRange (FrameMeasures.h), eight bins at a time: the same range and the
// same peak bin (the first bin of the highest peak), exactly. Reads v up to bin 300.
float LogPeakValleyRangeAvx2(const float* v, int32_t* peakBin);

// Twin of ProminentPeakRange (FrameMeasures.h), eight bins at a time: the same range and count,
// exactly. Reads v up to bin 299.
float ProminentPeakRangeAvx2(const float* v, int32_t* count);

}  // namespace pelvar

#endif

#endif
