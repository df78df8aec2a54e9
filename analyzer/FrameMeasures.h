// The per-frame measurements the noise classification works from. Each is a pure function of
// its inputs apart from the outputs it names; sums are accumulated in double and stored as
// float. None allocates.
#ifndef PELVAR_ANALYZER_FRAMEMEASURES_H
#define PELVAR_ANALYZER_FRAMEMEASURES_H

#include <cstdint>
#include <cstring>

#include "analyzer/FrameRecord.h"
#include "platform/FrameGeometry.h"

namespace pelvar {

// Autocorrelation lags scanned for peaks; the scan reads two lags past the end (up to 513).
constexpr int32_t kPeakScanLength = kFrameLength / 2;
// Peaks are strict maxima over two neighbours on each side, so they lie at least three lags
// apart: 170 fit in lags 3..511. The capacity leaves room to spare.
constexpr int32_t kMaxPeakLags = 256;

// Mean absolute value of kFrameLength samples.
float MeanAbsLevel(const float* frame);

// From a packed forward spectrum (entry 0 DC, entry 1 Nyquist, 2k/2k+1 bin k): the packed power
// spectrum (imaginary slots zero, bin 511 left out) into power, which must arrive zeroed, and
// the magnitudes of bins 0..510 into magnitude (bin 511 is written 0).
void MagnitudeAndPower(const float* spectrum, float* power, float* magnitude);
// The same for bins firstBin..510 only (and the DC, Nyquist and top entries): the rest of the
// work once a vector form has done bins 1..firstBin-1.
void MagnitudeAndPowerFrom(const float* spectrum, float* power, float* magnitude, int32_t firstBin);

// Periodicity of an autocorrelation r (lags 0..kSpectrumBins - 1): the largest r[m] from the
// first negative lag on, at least -0.5 (-0.5 when no lag is negative; NaNs never count).
float PeriodicityPeak(const float* r);

// Collects the lags in 3..n-1 where r has a strict peak rising more than threshold above the
// latest valley; stops at the first peak or valley whose value two lags on is exactly zero.
// r is read up to lag n + 1; n is at most kPeakScanLength (larger values scan that far).
// Returns how many lags went into peakLags (at most kMaxPeakLags are stored).
int32_t CountAutocorrPeaks(const float* r, int32_t n, float threshold, int32_t* peakLags);

// Band sums of magnitude over the critical bands into bandSum, and the band-number-weighted
// centroid (0 for silence, at most 24).
double BandCentroid(const float* magnitude, const int32_t* bandEdges, float* bandSum);
// Its two halves: the band sums (each in double, bin by bin from the band's first, stored as
// float), and the centroid of given band sums.
void CriticalBandSums(const float* magnitude, const int32_t* bandEdges, float* bandSum);
// The same sums, written out for the edges of each supported rate (BandSums.h).
void CriticalBandSumsUnrolled(const float* magnitude, const int32_t* bandEdges, float* bandSum);
double CentroidOfBands(const float* bandSum);

// For k < count: magnitude[k] += 1, then logMagnitude[k] = ln(magnitude[k]) (std::log).
void AddOneAndLog(float* magnitude, float* logMagnitude, int32_t count);

// Highest strict peak minus lowest strict valley of v over bins 2..299, or 1000 when either is
// missing. peakBin is written only when a peak raises the maximum.
float LogPeakValleyRange(const float* v, int32_t* peakBin);

// Range as above over bins 3..298 (peaks counted from -10), and into count the number of peaks
// rising more than 1.5 above the latest valley before them (or above 10 before any valley).
float ProminentPeakRange(const float* v, int32_t* count);

// For each of the kSpectrumBins bins: the sum, in double and from 0.0, of first, second, third
// and fourth in that order, times 0.25, stored as float (the tracked profile's mean of its four
// snapshots).
inline constexpr double kSnapshotMeanFactor = 0.25;
void SnapshotMean(const float* first, const float* second, const float* third, const float* fourth,
                  float* mean);

// The spectrum pass of a frame, with the magnitude and log passes given: the packed power
// spectrum into power (written whole: the slots MagnitudeAndPower leaves alone are zero), the
// magnitudes into plainMagnitude and magnitude, then magnitude and logMagnitude as
// AddOneAndLog leaves them for kLogBins bins, and logMagnitude zero from there on.
template <void (*Magnitudes)(const float*, float*, float*), void (*Logs)(float*, float*, int32_t)>
void MeasureSpectrumWith(const float* spectrum, float* power, float* magnitude,
                         float* plainMagnitude, float* logMagnitude) {
    std::memset(power, 0, kFrameLength * sizeof(float));
    Magnitudes(spectrum, power, plainMagnitude);
    std::memcpy(magnitude, plainMagnitude, kSpectrumBins * sizeof(float));
    Logs(magnitude, logMagnitude, kLogBins);
    std::memset(logMagnitude + kLogBins, 0, (kSpectrumBins - kLogBins) * sizeof(float));
}

// The scalar form.
inline constexpr auto MeasureSpectrum = &MeasureSpectrumWith<MagnitudeAndPower, AddOneAndLog>;

}  // namespace pelvar

#endif
