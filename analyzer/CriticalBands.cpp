/*
 * Builds the band table of each rate at compile time and finds one by exact sample rate.
 */
#include "analyzer/CriticalBands.h"

namespace pelvar {

namespace {

template <const BandEdgeList& Edges>
constexpr CriticalBandTable MakeTable(int32_t sampleRate, int32_t hopsPerSecond) {
    CriticalBandTable table = {sampleRate, hopsPerSecond, {}};
    for (int32_t b = 0; b < kCriticalBands; ++b) table.edges[b] = Edges[b];
    return table;
}

// Hop rates are rounded to nearest: 32000 / 512 = 62.5 gives 63.
constexpr CriticalBandTable kTables[] = {
    MakeTable<kEdges48000>(48000, 94),
    MakeTable<kEdges44100>(44100, 86),
    MakeTable<kEdges32000>(32000, 63),
};

}  // namespace

const CriticalBandTable* FindCriticalBands(int32_t sampleRate) {
    for (const CriticalBandTable& table : kTables) {
        // The pointer is into static storage, so callers may keep it and never free it.
        if (table.sampleRate == sampleRate) return &table;
    }
    return nullptr;
}

}  // namespace pelvar
