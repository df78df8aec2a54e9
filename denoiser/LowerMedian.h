// Selection of the lower median of a float array, used by the block threshold for robust
// statistics over subband samples and over the recent history of cutoffs and estimates.
#ifndef PELVAR_DENOISER_LOWERMEDIAN_H
#define PELVAR_DENOISER_LOWERMEDIAN_H

#include <cstdint>

#include "platform/KernelTable.h"

namespace pelvar {

// Returns the element that would stand at index (n - 1) / 2 if values[0..n) were sorted
// ascending: the median for odd n, the lower of the two middle values for even n. May reorder
// `values` (callers pass a scratch copy). Linear time, no allocation. n must be >= 1; NaNs are
// outside the contract. Every kernel form gives the same element.
float LowerMedian(float* values, int32_t n, const KernelTable& kernels);

// The same element as LowerMedian, without touching `values` (scratch, of n floats, is used
// only for arrays too short or too long to partition), starting from pivots at and around
// `hint`, a value expected near the median (such as the last one of a slowly changing series);
// a hint that is not a positive normal number is ignored. The closer the hint, the fewer
// values each later round reads.
float LowerMedianNear(const float* values, int32_t n, float hint, float* scratch,
                      const KernelTable& kernels);

// Below this many values the plain selection is faster than the scalar partition (the
// scalar form's medianPartitionFrom).
constexpr int32_t kMinPartitionValues = 65;

// Scalar form of the partition step (twin of PartitionAvx2): copies the values of
// source[0..count) below `pivot` to `less` and those above it to `greater`, in their original
// order, drops those equal to it, and returns the two counts.
void PartitionScalar(const float* source, int32_t count, float pivot, float* less, float* greater,
                     int32_t* lessCount, int32_t* greaterCount);

// Scalar form of the bracket step (twin of BracketAvx2): copies the values of source[0..count)
// that are not below `low` and at most `high` (both bounds included; a NaN value is never
// kept, a NaN low bound keeps everything up to `high`) to `middle` in their original order and
// returns their count; *belowCount is the number of values below `low`.
int32_t BracketScalar(const float* source, int32_t count, float low, float high, float* middle,
                      int32_t* belowCount);

}  // namespace pelvar

#endif
