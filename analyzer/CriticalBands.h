// Critical-band edges of the 1024-point transform and the hop rate of each supported sample
// rate. The edges follow the Bark boundaries from about 100 Hz to about 15.5 kHz; bins at or
// above the last edge belong to no band.
#ifndef PELVAR_ANALYZER_CRITICALBANDS_H
#define PELVAR_ANALYZER_CRITICALBANDS_H

#include <cstdint>

#include "analyzer/FrameRecord.h"

namespace pelvar {

struct CriticalBandTable {
    int32_t sampleRate;
    int32_t hopsPerSecond;          // 512-sample hops per second, rounded
    int32_t edges[kCriticalBands];  // exclusive upper edge of each band, in FFT bins
    // The band sums of these edges, to the bit those of the loop in BandCentroid
    // (CriticalBandSums), as straight-line code.
    void (*sumBands)(const float* magnitude, float* bandSum);
};

// The table for sampleRate, or null when the rate has none (only 48000, 44100 and 32000 do).
const CriticalBandTable* FindCriticalBands(int32_t sampleRate);

}  // namespace pelvar

#endif
