// AVX2+FMA form of the split-radix step, the twin of SplitStep in Fft.cpp. Declares a plain
// function only: FftAvx2.cpp is the one file of the transforms compiled with -mavx2 -mfma.
#ifndef PELVAR_FFT_FFTAVX2_H
#define PELVAR_FFT_FFTAVX2_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_AVX2

namespace pelvar {

// One split-radix step over `points` points (a multiple of 16), four butterflies per vector.
// w and w3 hold the step's twiddles w^j and w^3j for j = 0 .. points/4 - 1 as interleaved
// (cos, sin) pairs, the unit and eighth-circle ones included. `conjugate` reads the operands
// conjugated, as the first step of the backward transform does.
void SplitStepAvx2(float* x, int32_t points, const float* w, const float* w3, bool conjugate);

}  // namespace pelvar

#endif

#endif
