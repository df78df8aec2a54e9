// AVX2 twins of CountAutocorrPeaks and of the per-frame passes (FrameMeasures.h). Plain
// declarations only: FrameMeasuresAvx2.cpp and FramePassesAvx2.cpp alone are compiled with
// -mavx2 -mfma.
#ifndef PELVAR_ANALYZER_FRAMEMEASURESAVX2_H
#define PELVAR_ANALYZER_FRAMEMEASURESAVX2_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_AVX2

namespace pelvar {

// Same contract and results as CountAutocorrPeaks: the peak and valley tests eight lags at a
// time, then the rules over the marked lags in order.
int32_t CountAutocorrPeaksAvx2(const float* r, int32_t n, float threshold, int32_t* peakLags);

// Same contracts and results, to the bit, as MeanAbsLevel, MagnitudeAndPower and
// PeriodicityPeak (FramePassesAvx2.cpp).
float MeanAbsLevelAvx2(const float* frame);
void MagnitudeAndPowerAvx2(const float* spectrum, float* power, float* magnitude);
float PeriodicityPeakAvx2(const float* r);
// CriticalBandSumsUnrolled in AVX code: the same additions, converting without the false
// dependencies the SSE forms of the conversion carry.
void CriticalBandSumsAvx2(const float* magnitude, const int32_t* bandEdges, float* bandSum);
// SnapshotMean four bins at a time: each lane's sum in the same order, so the same means.
void SnapshotMeanAvx2(const float* first, const float* second, const float* third,
                      const float* fourth, float* mean);

}  // namespace pelvar

#endif

#endif
