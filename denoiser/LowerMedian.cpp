#include "denoiser/LowerMedian.h"

#include <algorithm>

namespace pelvar {

float LowerMedian(float* values, int32_t n) {
    // Selection rather than a sort: the threshold takes up to three medians per hop, one of
    // them over as many as 511 values.
    float* rank = values + (n - 1) / 2;
    std::nth_element(values, rank, values + n);
    return *rank;
}

}  // namespace pelvar
