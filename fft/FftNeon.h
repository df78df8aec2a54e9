// NEON form of the split-radix steps and kernels, the twins of SplitStep, Kernel4, Kernel8 and
// the real stage's pairs in Fft.cpp, with the contracts of their AVX2 forms (FftAvx2.h). Plain
// functions only, defined in FftNeon.cpp; NEON is always present on 64-bit ARM.
#ifndef PELVAR_FFT_FFTNEON_H
#define PELVAR_FFT_FFTNEON_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_NEON

namespace pelvar {

// One split-radix step over `points` points (a multiple of 16), four butterflies per step on
// values split into real and imaginary parts; w and w3 as for SplitStepAvx2.
void SplitStepNeon(float* x, int32_t points, const float* w, const float* w3, bool conjugate);

// The fixed four- and eight-point kernels (outputs in bit-reversed order).
void Kernel4Neon(float* x);
void Kernel8Neon(float* x);

// The real transform's split or merge for k = 1 .. 4m, as RealStageAvx2; returns 4m.
int32_t RealStageNeon(float* data, int32_t points, const float* real, bool inverse);

}  // namespace pelvar

#endif

#endif
