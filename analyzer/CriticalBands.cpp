#include "analyzer/CriticalBands.h"

#include "analyzer/BandSums.h"

namespace pelvar {

namespace {

constexpr BandEdgeList kEdges48000 = {2,  4,  7,  9,  11, 13, 16,  19,  23,  27,  32,  37,
                                      43, 50, 58, 67, 79, 94, 113, 137, 164, 203, 256, 331};
constexpr BandEdgeList kEdges44100 = {2,  4,  7,  9,  12, 15,  18,  21,  25,  29,  34,  40,
                                      46, 54, 63, 73, 86, 102, 123, 149, 179, 221, 279, 360};
constexpr BandEdgeList kEdges32000 = {3,  7,  10, 13,  16,  20,  25,  30,  35,  41,  47,  55,
                                      64, 74, 86, 100, 118, 140, 169, 205, 246, 304, 384, 496};

template <const BandEdgeList& Edges>
constexpr CriticalBandTable MakeTable(int32_t sampleRate, int32_t hopsPerSecond) {
    CriticalBandTable table = {sampleRate, hopsPerSecond, {}, SumBandsOf<Edges>};
    for (int32_t b = 0; b < kCriticalBands; ++b) table.edges[b] = Edges[b];
    return table;
}

constexpr CriticalBandTable kTables[] = {
    MakeTable<kEdges48000>(48000, 94),
    MakeTable<kEdges44100>(44100, 86),
    MakeTable<kEdges32000>(32000, 63),
};

}  // namespace

const CriticalBandTable* FindCriticalBands(int32_t sampleRate) {
    for (const CriticalBandTable& table : kTables) {
        if (table.sampleRate == sampleRate) return &table;
    }
    return nullptr;
}

}  // namespace pelvar
