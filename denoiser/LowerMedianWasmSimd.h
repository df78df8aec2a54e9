// WebAssembly SIMD form of the partition step of LowerMedian, the twin of its scalar loop,
// listed by the wasm SIMD kernel table.
#ifndef PELVAR_DENOISER_LOWERMEDIANWASMSIMD_H
#define PELVAR_DENOISER_LOWERMEDIANWASMSIMD_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_WASM_SIMD

namespace pelvar {

// This form's medianPartitionFrom: the AVX2 form's threshold, from which the vector partition
// runs instead of the plain selection.
constexpr int32_t kMinWasmSimdPartitionValues = 16;

// Same contract as PartitionAvx2: copies the values of source[0..count) below `pivot` to
// `less` and those above it to `greater`, both in their original order, drops the values
// equal to it and returns the two counts. May write up to 4 floats past either count.
void PartitionWasmSimd(const float* source, int32_t count, float pivot, float* less, float* greater,
                       int32_t* lessCount, int32_t* greaterCount);

}  // namespace pelvar

#endif

#endif
