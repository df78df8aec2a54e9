// The critical-band sums of one rate's band table as straight-line code: the same double
// additions in the same order as the loop in BandCentroid (FrameMeasures.cpp), so the sums are
// the same to the bit, without the loop's counting and bounds tests around every addition
// (each band's run is a chain of dependent additions, which the order of rounding fixes).
// Internal linkage only: a translation unit compiled for other instruction sets gets its own
// copy.
#ifndef PELVAR_ANALYZER_BANDSUMS_H
#define PELVAR_ANALYZER_BANDSUMS_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "analyzer/FrameRecord.h"

namespace pelvar {

namespace {

using BandEdgeList = int32_t[kCriticalBands];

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

}  // namespace

}  // namespace pelvar

#endif
