// The critical-band sums of each rate's band table as straight-line code: the same double
// additions in the same order as the loop of CriticalBandSums (FrameMeasures.cpp), so the sums
// are the same to the bit, without the loop's counting and bounds tests around every addition
// (each band's run is a chain of dependent additions, which the order of rounding fixes; four
// bands' chains are interleaved).
// Internal linkage only: each form's translation unit, compiled for its own instruction set,
// gets its own copy.
#ifndef PELVAR_ANALYZER_BANDSUMS_H
#define PELVAR_ANALYZER_BANDSUMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "analyzer/CriticalBands.h"
#include "analyzer/FrameMeasures.h"

namespace pelvar {

namespace {

template <const BandEdgeList& Edges, std::size_t Band>
constexpr int32_t kBandBegin = Band == 0 ? 0 : Edges[Band == 0 ? 0 : Band - 1];

template <const BandEdgeList& Edges, std::size_t Band>
constexpr int32_t kBandLength = Edges[Band] - kBandBegin<Edges, Band>;

// Each band's sum is one chain of dependent additions. Four bands' chains are advanced together
// a bin at a time, so that the processor runs four additions at once instead of waiting on one
// chain; the groups go from the highest bands (the longest) down, so that the lower groups run
// while the longest chain finishes.
constexpr std::size_t kSideBySide = 4;
static_assert(kCriticalBands % kSideBySide == 0, "whole groups of bands");

template <const BandEdgeList& Edges, std::size_t First>
constexpr int32_t kGroupLength = std::max({kBandLength<Edges, First>, kBandLength<Edges, First + 1>,
                                           kBandLength<Edges, First + 2>,
                                           kBandLength<Edges, First + 3>});

// Bin T of each band of the group that reaches that far, added to its band's sum.
template <const BandEdgeList& Edges, std::size_t First, int32_t T, std::size_t... B>
inline void AddBin(const float* magnitude, double* sums, std::index_sequence<B...>) {
    ((T < kBandLength<Edges, First + B> ? (sums[B] += magnitude[kBandBegin<Edges, First + B> + T])
                                        : 0.0),
     ...);
}

// Bands First .. First + 3, each the sum from 0.0 of its bins in increasing order, in double,
// stored as float: the additions of CriticalBandSums, in the same order for every band.
template <const BandEdgeList& Edges, std::size_t First, int32_t... T>
inline void SumGroup(const float* magnitude, float* bandSum, std::integer_sequence<int32_t, T...>) {
    double sums[kSideBySide] = {0.0, 0.0, 0.0, 0.0};
    (AddBin<Edges, First, T>(magnitude, sums, std::make_index_sequence<kSideBySide>{}), ...);
    for (std::size_t b = 0; b < kSideBySide; ++b) bandSum[First + b] = static_cast<float>(sums[b]);
}

constexpr std::size_t kGroups = kCriticalBands / kSideBySide;

template <const BandEdgeList& Edges, std::size_t... Group>
inline void SumBands(const float* magnitude, float* bandSum, std::index_sequence<Group...>) {
    (SumGroup<Edges, (kGroups - 1 - Group) * kSideBySide>(
         magnitude, bandSum,
         std::make_integer_sequence<int32_t,
                                    kGroupLength<Edges, (kGroups - 1 - Group) * kSideBySide>>{}),
     ...);
}

template <const BandEdgeList& Edges>
void SumBandsOf(const float* magnitude, float* bandSum) {
    SumBands<Edges>(magnitude, bandSum, std::make_index_sequence<kGroups>{});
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
