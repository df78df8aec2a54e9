/*
 * Scans the census ring in two straight runs that share one running count and minimum, so no index
 * needs wrapping.
 */
#include "analyzer/QuietCensus.h"

namespace pelvar {

int32_t QuietCensus(const float* census, int32_t count, int32_t oldest, float threshold,
                    int32_t* quietest) {
    int32_t quietCount = 0;
    int32_t best = -1;
    float bestLevel = 0.0f;
    const auto visit = [&](int32_t from, int32_t to) {
        for (int32_t slot = from; slot < to; ++slot) {
            const float level = census[kCensusFields * slot];
            const bool quiet =
                level < threshold && census[kCensusFields * slot + 1] < kQuietPeriodicity;
            quietCount += quiet;
            // While best is -1, bestLevel means nothing; afterwards the strict comparison keeps
            // the slot visited first on a tie.
            if (quiet && level > kMinimumLevel && (best < 0 || level < bestLevel)) {
                best = slot;
                bestLevel = level;
            }
        }
    };
    // With count 5 and oldest 3, the visits go 3, 4, then 0, 1, 2.
    visit(oldest, count);
    visit(0, oldest);
    *quietest = best;
    return quietCount;
}

}  // namespace pelvar
