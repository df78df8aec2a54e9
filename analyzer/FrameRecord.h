#ifndef PELVAR_ANALYZER_FRAMERECORD_H
#define PELVAR_ANALYZER_FRAMERECORD_H

#include <cstdint>

#include "analyzer/ChannelAnalysis.h"

namespace pelvar {

constexpr int32_t kCriticalBands = 24;
// Bins 0..311 (up to about 14.6 kHz at 48 kHz) carry the log spectrum the classification reads;
// the peak and valley scans look at bins 1..300 only.
constexpr int32_t kLogBins = 312;

// The measurements of one analysed frame. A plain record, copied whole between the history
// ring, the snapshots, the capture candidates and the tracked profile; value-initialised it is
// all zero.
struct FrameRecord {
    float level;        // mean |sample| of the windowed frame, 16-bit scale
    float logRange;     // highest log-spectrum peak minus lowest valley, 1000 when one is missing
    float periodicity;  // autocorrelation maximum after the first negative lag, over lag 0
    int32_t centroidBand;  // 1-based critical-band centroid, truncated
    int32_t logPeakBin;    // bin of the highest log-spectrum peak; kept when no peak is found
    int32_t acPeakCount;   // autocorrelation peaks found
    float magnitude[kSpectrumBins];     // bins 0..311 carry +1 once measured; bin 511 is 0
    float bandSum[kCriticalBands];      // magnitude sums per critical band (before the +1)
    float logMagnitude[kSpectrumBins];  // ln(magnitude) for bins 0..311, zero above
};

}  // namespace pelvar

#endif
