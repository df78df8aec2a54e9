// Critical-band edges of the 1024-point transform and the hop rate of each supported sample
// rate. The edges follow the Bark boundaries from about 100 Hz to about 15.5 kHz; bins at or
// above the last edge belong to no band.
#ifndef PELVAR_ANALYZER_CRITICALBANDS_H
#define PELVAR_ANALYZER_CRITICALBANDS_H

#include <cstdint>

#include "analyzer/FrameRecord.h"

namespace pelvar {

using BandEdgeList = int32_t[kCriticalBands];

// The edges of each rate, named for the band sums' straight-line forms (BandSums.h).
inline constexpr BandEdgeList kEdges48000 = {2,  4,  7,  9,  11, 13, 16,  19,  23,  27,  32,  37,
                                             43, 50, 58, 67, 79, 94, 113, 137, 164, 203, 256, 331};
inline constexpr BandEdgeList kEdges44100 = {2,  4,  7,  9,  12, 15,  18,  21,  25,  29,  34,  40,
                                             46, 54, 63, 73, 86, 102, 123, 149, 179, 221, 279, 360};
inline constexpr BandEdgeList kEdges32000 = {3,   7,   10,  13,  16,  20,  25,  30,
                                             35,  41,  47,  55,  64,  74,  86,  100,
                                             118, 140, 169, 205, 246, 304, 384, 496};

struct CriticalBandTable {
    int32_t sampleRate;
    int32_t hopsPerSecond;          // 512-sample hops per second, rounded
    int32_t edges[kCriticalBands];  // exclusive upper edge of each band, in FFT bins
};

// The table for sampleRate, or null when the rate has none (only 48000, 44100 and 32000 do).
const CriticalBandTable* FindCriticalBands(int32_t sampleRate);

}  // namespace pelvar

#endif
