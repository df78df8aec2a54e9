#include "analyzer/CriticalBands.h"

namespace pelvar {

namespace {

constexpr CriticalBandTable kTables[] = {
    {48000, 94, {2,  4,  7,  9,  11, 13, 16,  19,  23,  27,  32,  37,
                 43, 50, 58, 67, 79, 94, 113, 137, 164, 203, 256, 331}},
    {44100, 86, {2,  4,  7,  9,  12, 15,  18,  21,  25,  29,  34,  40,
                 46, 54, 63, 73, 86, 102, 123, 149, 179, 221, 279, 360}},
    {32000, 63, {3,  7,  10, 13,  16,  20,  25,  30,  35,  41,  47,  55,
                 64, 74, 86, 100, 118, 140, 169, 205, 246, 304, 384, 496}},
};

}  // namespace

const CriticalBandTable* FindCriticalBands(int32_t sampleRate) {
    for (const CriticalBandTable& table : kTables) {
        if (table.sampleRate == sampleRate) return &table;
    }
    return nullptr;
}

}  // namespace pelvar
