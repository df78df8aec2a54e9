#include "denoiser/LowerMedian.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelvar {

namespace {

// A quickselect that branches on every comparison spends most of its time in mispredicted
// branches on data like subband squares. This one partitions without branches: every value
// is written to the end of both the buffer of smaller and the buffer of larger values, and
// only the counter of the buffer it belongs to advances, by the outcome of the comparison (an
// AVX2 form does eight at a time). Values equal to the pivot drop out, which makes the many
// ties of the cutoff history cheap. The pivot is the median of the first, middle and last
// candidate; after kMaxRounds rounds (only on adversarial orders) the comparison-based
// selection finishes the job, so the time stays bounded. The result is the element of the
// requested rank, as with any exact selection.
constexpr int32_t kMaxPartitionValues = 512;  // the block threshold's medians are of 64 to 511
constexpr int32_t kPadding = 8;               // the vector step writes up to 8 past its counts
constexpr int32_t kMaxRounds = 24;
// With a hint (a value expected near the median), one pass keeps only the values within this
// factor of it either way and counts those below; when the wanted rank falls among the kept
// ones, the selection goes on among them alone. Otherwise the partitioning starts over with
// the hint as its first pivot, which leaves the rank near one edge of the side it falls on,
// and the second pivot, the same factor beyond the hint on that side, cuts that side down to
// the values close to the hint. All of them are only pivots or bounds: a poor hint costs
// rounds, never exactness.
constexpr float kHintSpread = 1.5f;
// Later passes narrow the bounds to where the rank lies among the values kept, aiming at
// about this many, up to kMaxBracketSteps passes.
constexpr float kBracketTarget = 16.0f;
constexpr int32_t kMaxBracketSteps = 4;

// The last few values of a bracketed median are selected by counting instead of
// std::nth_element, whose partition loops branch on every comparison: each candidate's count of
// values below it and at most it says whether it holds the rank. Up to this many, padded with
// +infinity to this many so that every count is one fixed-length pass.
constexpr int32_t kCountedSelection = 16;

// The element of rank `rank` among values[0..count), count <= kCountedSelection; values[count ..
// kCountedSelection) are overwritten with +infinity (which sort after every value, so they
// change no rank below count). Equal values are interchangeable: a -0 and a +0 at the rank may
// come back either way, as from any selection.
float CountedSelect(float* values, int32_t count, int32_t rank) {
    for (int32_t i = count; i < kCountedSelection; ++i) {
        values[i] = std::numeric_limits<float>::infinity();
    }
    float result = values[0];
    for (int32_t i = 0; i < count; ++i) {
        const float x = values[i];
        int32_t below = 0;
        int32_t notAbove = 0;
        for (int32_t j = 0; j < kCountedSelection; ++j) {
            below += values[j] < x;
            notAbove += values[j] <= x;
        }
        result = below <= rank && rank < notAbove ? x : result;
    }
    return result;
}

float MedianOfThree(float a, float b, float c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

void PartitionScalar(const float* source, int32_t count, float pivot, float* less, float* greater,
                     int32_t* lessCount, int32_t* greaterCount) {
    int32_t l = 0;
    int32_t g = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float v = source[i];
        less[l] = v;
        greater[g] = v;
        l += v < pivot;
        g += v > pivot;
    }
    *lessCount = l;
    *greaterCount = g;
}

int32_t BracketScalar(const float* source, int32_t count, float low, float high, float* middle,
                      int32_t* belowCount) {
    int32_t m = 0;
    int32_t b = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float v = source[i];
        middle[m] = v;
        const bool under = v < low;
        m += !under & (v <= high);
        b += under;
    }
    *belowCount = b;
    return m;
}

namespace {

// `hint` > 0 and normal, or 0 for none (the pivots then only ever are elements, so a -0 among
// the values comes back as it is; a hint pivot returned as the result equals an element, and
// being normal it equals it bit for bit).
float PartitionSelect(const float* values, int32_t n, int32_t rank, float hint,
                      const KernelTable& kernels) {
    // Two pairs of buffers, used in turn, so a round never writes where it reads.
    float buffers[4][kMaxPartitionValues + kPadding];
    const float* source = values;
    int32_t count = n;
    for (int32_t round = 0; round < kMaxRounds; ++round) {
        if (count == 1) return source[0];
        float pivot = MedianOfThree(source[0], source[count / 2], source[count - 1]);
        if (hint > 0.0f && round < 2) pivot = hint;
        float* less = buffers[2 * (round & 1)];
        float* greater = buffers[2 * (round & 1) + 1];
        int32_t lessCount = 0;
        int32_t greaterCount = 0;
        kernels.medianPartition(source, count, pivot, less, greater, &lessCount, &greaterCount);
        const int32_t greaterStart = count - greaterCount;
        if (rank < lessCount) {
            count = lessCount;
            source = less;
            hint /= kHintSpread;
        } else if (rank >= greaterStart) {
            rank -= greaterStart;
            count = greaterCount;
            source = greater;
            hint *= kHintSpread;
        } else {
            return pivot;
        }
    }
    float* rest = buffers[2 * (kMaxRounds & 1)];
    std::copy(source, source + count, rest);
    std::nth_element(rest, rest + rank, rest + count);
    return rest[rank];
}

}  // namespace

float LowerMedian(float* values, int32_t n, const KernelTable& kernels) {
    const int32_t rank = (n - 1) / 2;
    if (n >= kernels.medianPartitionFrom && n <= kMaxPartitionValues) {
        return PartitionSelect(values, n, rank, 0.0f, kernels);
    }
    float* at = values + rank;
    std::nth_element(values, at, values + n);
    return *at;
}

float LowerMedianNear(const float* values, int32_t n, float hint, float* scratch,
                      const KernelTable& kernels) {
    int32_t rank = (n - 1) / 2;
    if (n < kernels.medianPartitionFrom || n > kMaxPartitionValues) {
        std::copy(values, values + n, scratch);
        return LowerMedian(scratch, n, kernels);
    }
    if (!(std::isnormal(hint) && hint > 0.0f))
        return PartitionSelect(values, n, rank, 0.0f, kernels);
    // Two buffers used in turn, so a step never writes where it reads.
    float kept[2][kMaxPartitionValues + kPadding];
    const float* source = values;
    int32_t count = n;
    float low = hint / kHintSpread;
    float high = hint * kHintSpread;
    for (int32_t step = 0; step < kMaxBracketSteps; ++step) {
        float* middle = kept[step & 1];
        int32_t below = 0;
        const int32_t inside = kernels.medianBracket(source, count, low, high, middle, &below);
        if (rank < below || rank >= below + inside) break;
        source = middle;
        count = inside;
        rank -= below;
        if (count <= kCountedSelection) return CountedSelect(middle, count, rank);
        if (count < kernels.medianPartitionFrom) {
            std::nth_element(middle, middle + rank, middle + count);
            return middle[rank];
        }
        // The next bounds where the rank would lie if the kept values spread evenly over
        // [low, high], wide enough for about kBracketTarget of them.
        const float width = high - low;
        const float at = low + width * ((static_cast<float>(rank) + 0.5f) / count);
        const float half = width * (0.5f * kBracketTarget / count);
        low = at - half;
        high = at + half;
    }
    return PartitionSelect(source, count, rank, source == values ? hint : 0.0f, kernels);
}

}  // namespace pelvar
