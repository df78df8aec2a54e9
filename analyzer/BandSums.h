// The critical-band sums of each rate's band table as straight-line code: the same double
// additions in the same order as the loop of CriticalBandSums (FrameMeasures.cpp), so the sums
// are the same to the bit, without the loop's counting and bounds tests around every addition
// (each band's run is a chain of dependent additions, which the order of rounding fixes).
// Internal linkage only: each form's translation unit, compiled for its own instruction set,
// gets its own copy.
#ifndef PELVAR_ANALYZER_BANDSUMS_H
#define PELVAR_ANALYZER_BANDSUMS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "analyzer/CriticalBands.h"
#include "analyzer/FrameMeasures.h"

namespace pelvar {

namespace {

// sum of magnitude[Begin + I] for the I given, from 0.0, in increasing order.
template <int32_t Begin, int32_t... I>
inline float SumRun(const float* magnitude, std::integer_sequence<int32_t, I...>) {
    double sum = 0.0;
    ((sum += magnitude[Begin + I]), ...);
    return static_cast<float>(sum);
}

template <const BandEdgeList& Edges, std::size_t Band>
constexpr int32_t kBandBegin = Band == 0 ? 0 : Edges[Band == 0 ? 0 : Band - 1];

template <const BandEdgeList& Edges, std::size_t... Band>
inline void SumBands(const float* magnitude, float* bandSum, std::index_sequence<Band...>) {
    ((bandSum[Band] = SumRun<kBandBegin<Edges, Band>>(
          magnitude, std::make_integer_sequence<int32_t, Edges[Band] - kBandBegin<Edges, Band>>{})),
     ...);
}

template <const BandEdgeList& Edges>
void SumBandsOf(const float* magnitude, float* bandSum) {
    SumBands<Edges>(magnitude, bandSum, std::make_index_sequence<kCriticalBands>{});
}

template <const BandEdgeList& Edges>
bool SameEdges(const int32_t* bandEdges) {
    return std::memcmp(bandEdges, Edges, sizeof(Edges)) == 0;
}

// CriticalBandSums, straight-line for the edges of a known rate.
inline void SumCriticalBands(const float* magnitude, const int32_t* bandEdges, float* bandSum) {
    switch (bandEdges[kCriticalBands - 1]) {
        case kEdges48000[kCriticalBands - 1]:
            if (SameEdges<kEdges48000>(bandEdges))
                return SumBandsOf<kEdges48000>(magnitude, bandSum);
            break;
        case kEdges44100[kCriticalBands - 1]:
            if (SameEdges<kEdges44100>(bandEdges))
                return SumBandsOf<kEdges44100>(magnitude, bandSum);
            break;
        case kEdges32000[kCriticalBands - 1]:
            if (SameEdges<kEdges32000>(bandEdges))
                return SumBandsOf<kEdges32000>(magnitude, bandSum);
            break;
        default:
            break;
    }
    CriticalBandSums(magnitude, bandEdges, bandSum);
}

}  // namespace

}  // namespace pelvar

#endif
