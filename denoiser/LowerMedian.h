// Selection of the lower median of a float array, used by the block threshold for robust
// statistics over subband samples and over the recent history of cutoffs and estimates.
#ifndef PELVAR_DENOISER_LOWERMEDIAN_H
#define PELVAR_DENOISER_LOWERMEDIAN_H

#include <cstdint>

namespace pelvar {

// Returns the element that would stand at index (n - 1) / 2 if values[0..n) were sorted
// ascending: the median for odd n, the lower of the two middle values for even n. May reorder
// `values` (callers pass a scratch copy). Linear time, no allocation. n must be >= 1; NaNs are
// outside the contract.
float LowerMedian(float* values, int32_t n);

}  // namespace pelvar

#endif
