// The parts that the forms of the analyzer's two peak scans (FrameMeasures.h: the scalar
// forms; FrameMeasuresAvx2.cpp, LogAvx2.cpp and FrameMeasuresWasmSimd.cpp: the vector twins)
// share: the log peak-valley scan's sentinels, and the autocorrelation scan's rules, which
// every form applies in order to the lags its peak and valley tests marked. Everything has
// internal linkage: the AVX2 files are compiled with other instruction sets, so no copy of
// these functions may be shared with the rest of the library by the linker.
#ifndef PELVAR_ANALYZER_PEAKSCANPARTS_H
#define PELVAR_ANALYZER_PEAKSCANPARTS_H

#include <cstdint>

#include "analyzer/FrameMeasures.h"

namespace pelvar {

namespace {

constexpr float kMissingRange = 1000.0f;  // range reported when no peak or no valley exists
constexpr float kNoValleyYet = 1e8f;
constexpr int32_t kFirstAutocorrLag = 3;
constexpr double kProminentRise = 1.5;    // natural-log rise of a prominent peak over its valley
constexpr float kProminentFloor = 10.0f;  // valley assumed before the first one is seen
constexpr float kProminentFirstPeak = -10.0f;  // highest peak before any is seen

// The sequential rules of the autocorrelation scan over its marked lags.
struct AutocorrPeakRules {
    explicit AutocorrPeakRules(float threshold) : limit(threshold) {}

    int32_t lags[kMaxPeakLags + 1];  // the last slot takes the writes once the list is full
    int32_t count = 0;
    double limit;             // the threshold, as the comparison reads it
    double lastValley = 0.0;  // a correlation value, held as the comparison reads it

    // Returns false at the lag that stops the scan: a marked lag whose value two lags on is
    // zero. A peak counts when it rises more than the threshold above the latest valley.
    bool Visit(const float* r, int32_t i, bool peak) {
        if (r[i + 2] == 0.0f) return false;
        const double value = r[i];
        lags[count < kMaxPeakLags ? count : kMaxPeakLags] = i;
        count += peak & (value - lastValley > limit);
        lastValley = peak ? lastValley : value;
        return true;
    }

    // The lags base + k for the set bits k of marks, in order, peaks where peaks has the bit;
    // false once one of them stops the scan.
    bool VisitMarks(const float* r, int32_t base, uint32_t marks, uint32_t peaks) {
        while (marks != 0) {
            const int32_t k = __builtin_ctz(marks);
            marks &= marks - 1;
            if (!Visit(r, base + k, ((peaks >> k) & 1u) != 0)) return false;
        }
        return true;
    }
};

// A vector form's end of the autocorrelation scan: the lags from i to `end` that no full
// vector covered, one at a time with the scalar tests (unless the scan already stopped), then
// the stored lags copied out. Returns the count, as CountAutocorrPeaks does.
inline int32_t FinishAutocorrPeaks(const float* r, int32_t i, int32_t end, bool going,
                                   AutocorrPeakRules& rules, int32_t* peakLags) {
    for (; going && i < end; ++i) {
        const float v = r[i];
        const bool peak =
            (v > r[i - 2]) & (v > r[i - 1]) & (v > r[i + 1]) & (v > r[i + 2]) & (v > 0.0f);
        const bool valley = (v < r[i - 2]) & (v < r[i - 1]) & (v < r[i + 1]) & (v < r[i + 2]);
        if (peak | valley) going = rules.Visit(r, i, peak);
    }
    const int32_t stored = rules.count < kMaxPeakLags ? rules.count : kMaxPeakLags;
    for (int32_t k = 0; k < stored; ++k) peakLags[k] = rules.lags[k];
    return rules.count;
}

// A vector form's end of the log peak-valley scan: each lane's highest peak (and its bin, -1
// for none) and lowest valley combined as the scalar scan would have found them, the first
// bin of the highest peak winning; *peakBin changes only when a peak above 0 was found.
inline float CombinePeakValleyLanes(const float* peaks, const int32_t* at, const float* valleys,
                                    int32_t lanes, bool hasPeak, bool hasValley, int32_t* peakBin) {
    float best = 0.0f;
    int32_t bestAt = -1;
    float lowest = kNoValleyYet;
    for (int32_t lane = 0; lane < lanes; ++lane) {
        if (at[lane] >= 0 && (peaks[lane] > best || (peaks[lane] == best && at[lane] < bestAt))) {
            best = peaks[lane];
            bestAt = at[lane];
        }
        if (valleys[lane] < lowest) lowest = valleys[lane];
    }
    if (bestAt >= 0) *peakBin = bestAt;
    return hasPeak && hasValley ? best - lowest : kMissingRange;
}

// The periodicity of a frame that never goes negative.
constexpr float kNoPeriodicity = -0.5f;

// A vector form's end of the search for the first negative lag, from m on, one lag at a time;
// kSpectrumBins when there is none.
inline int32_t FirstNegativeLagFrom(const float* r, int32_t m) {
    for (; m < kSpectrumBins; ++m) {
        if (r[m] < 0.0f) return m;
    }
    return kSpectrumBins;
}

// A vector form's end of the periodicity peak: its lanes' maxima and the lags from m on merged
// as the scalar form finds them; a maximum of zero (whose sign the scalar form keeps from the
// first zero it meets) is left to the scalar form.
inline float FinishPeriodicityPeak(const float* r, const float* lanes, int32_t laneCount,
                                   int32_t m) {
    float peak = kNoPeriodicity;
    for (int32_t lane = 0; lane < laneCount; ++lane) peak = lanes[lane] > peak ? lanes[lane] : peak;
    for (; m < kSpectrumBins; ++m) peak = r[m] > peak ? r[m] : peak;
    return peak == 0.0f ? PeriodicityPeak(r) : peak;
}

}  // namespace

}  // namespace pelvar

#endif
