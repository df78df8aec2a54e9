// NEON form of the partition step of LowerMedian, the twin of its scalar loop, with the
// contract of PartitionAvx2 (LowerMedianAvx2.h). NEON is always present on 64-bit ARM.
#ifndef PELVAR_DENOISER_LOWERMEDIANNEON_H
#define PELVAR_DENOISER_LOWERMEDIANNEON_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_NEON

namespace pelvar {

// Copies the values of source[0..count) below `pivot` to `less` and those above it to
// `greater`, both in their original order, and drops the values equal to it; returns the two
// counts. May write up to 4 floats past either count.
void PartitionNeon(const float* source, int32_t count, float pivot, float* less, float* greater,
                   int32_t* lessCount, int32_t* greaterCount);

}  // namespace pelvar

#endif

#endif
