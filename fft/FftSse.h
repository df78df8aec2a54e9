// SSE form of the split-radix step's general butterflies, the twin of Butterfly in Fft.cpp.
// Declares a plain function only: FftSse.cpp is the one file of the transforms compiled with
// SSE code generation on 32-bit x86.
#ifndef PELVAR_FFT_FFTSSE_H
#define PELVAR_FFT_FFTSSE_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_SSE

namespace pelvar {

// The butterflies at points j and points/4 - j of one split-radix step over `points` points,
// for j = 1 .. 2m (the largest even count below points/8), two per vector; returns 2m, and
// the caller does j = 0, the rest and j = points/8. The twiddles are read as in SplitStep
// (group j * stride of the table). The same products and sums as the scalar form, in the same
// order: bit-identical. `conjugate` reads the operands conjugated.
int32_t SplitPairsSse(float* x, int32_t points, const float* table, int32_t stride, bool conjugate);

}  // namespace pelvar

#endif

#endif
