#include "denoiser/LowerMedian.h"

#include <algorithm>

namespace pelvar {

namespace {

// A quickselect that branches on every comparison spends most of its time in mispredicted
// branches on data like subband squares. This one partitions without branches: every value
// is written both to the front and to the back of a second buffer, and only the counters of
// the smaller and the larger values advance, by the outcome of the comparisons. Values equal
// to the pivot drop out, which makes the many ties of the cutoff history cheap. The pivot is
// the median of the first, middle and last candidate; after kMaxRounds rounds (only on
// adversarial orders) the comparison-based selection finishes the job, so the time stays
// bounded. The result is the element of the requested rank, as with any exact selection.
constexpr int32_t kMaxPartitionValues = 512;  // the block threshold's medians are of 64 to 511
constexpr int32_t kMinPartitionValues = 65;   // below, the plain selection is faster
constexpr int32_t kMaxRounds = 24;

float MedianOfThree(float a, float b, float c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

float PartitionSelect(const float* values, int32_t n, int32_t rank) {
    float buffers[2][kMaxPartitionValues];
    const float* source = values;
    int32_t count = n;
    for (int32_t round = 0; round < kMaxRounds; ++round) {
        if (count == 1) return source[0];
        const float pivot = MedianOfThree(source[0], source[count / 2], source[count - 1]);
        float* target = buffers[round & 1];
        int32_t less = 0;
        int32_t last = count - 1;  // next slot for a larger value, counting down
        for (int32_t i = 0; i < count; ++i) {
            const float v = source[i];
            target[less] = v;
            target[last] = v;
            less += v < pivot;
            last -= v > pivot;
        }
        const int32_t greaterStart = last + 1;
        if (rank < less) {
            count = less;
            source = target;
        } else if (rank >= greaterStart) {
            rank -= greaterStart;
            count -= greaterStart;
            source = target + greaterStart;
        } else {
            return pivot;
        }
    }
    float* rest = buffers[kMaxRounds & 1];
    std::copy(source, source + count, rest);
    std::nth_element(rest, rest + rank, rest + count);
    return rest[rank];
}

}  // namespace

float LowerMedian(float* values, int32_t n) {
    const int32_t rank = (n - 1) / 2;
    if (n >= kMinPartitionValues && n <= kMaxPartitionValues) {
        return PartitionSelect(values, n, rank);
    }
    float* at = values + rank;
    std::nth_element(values, at, values + n);
    return *at;
}

}  // namespace pelvar
