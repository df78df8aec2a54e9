// AVX2 form of the partition step of LowerMedian, the twin of its scalar loop. A plain
// declaration only: LowerMedianAvx2.cpp alone is compiled with -mavx2 -mfma.
#ifndef PELVAR_DENOISER_LOWERMEDIANAVX2_H
#define PELVAR_DENOISER_LOWERMEDIANAVX2_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_AVX2

namespace pelvar {

// Below this many values the plain selection is faster than the AVX2 partition (this form's
// medianPartitionFrom).
constexpr int32_t kMinWidePartitionValues = 16;

// Copies the values of source[0..count) below `pivot` to `less` and those above it to
// `greater`, both in their original order, and drops the values equal to it; returns the two
// counts. May write up to 8 floats past either count, so both buffers hold count + 8.
void PartitionAvx2(const float* source, int32_t count, float pivot, float* less, float* greater,
                   int32_t* lessCount, int32_t* greaterCount);

// The bracket step (BracketScalar in LowerMedian.h), eight values at once; may write up to 8
// floats past the returned count, so `middle` holds count + 8.
int32_t BracketAvx2(const float* source, int32_t count, float low, float high, float* middle,
                    int32_t* belowCount);

}  // namespace pelvar

#endif

#endif
