// SSE forms of the split-radix step's general butterflies and of the real stage's pairs, twins
// of Butterfly, SplitPair and MergePair in Fft.cpp.
// Declares plain functions only: FftSse.cpp is the one file of the transforms compiled with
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

// The real stage's splits (forward) or merges (inverse) of the pairs (k, N - k) and
// (N/2 - k, N/2 + k) of the N = `points` complex values for k = 1 .. 2m (the largest even count
// below N/4), two k per vector, with the real table read at stride `stride`; returns 2m, the
// caller does the rest. For the frame transforms (N = 512, stride 1) every pair, the middle
// one included, with the twiddles of kFrameSseRealTwiddles (fft/FrameTables.h); returns N/4.
// Bit-identical to SplitPair and MergePair. The table entry fftRealPairs of the SSE form.
int32_t RealPairsSse(float* data, int32_t points, const float* real, int32_t stride, bool inverse);

// The 512-point bit reversal of the frame transforms (conjugating when asked), in place by
// 2 x 2 blocks of points that trade places transposed; false for other lengths. Values move
// only: the same as the portable swaps. The table entry fftBitReverse of the SSE form.
bool BitReverseFrameSse(float* data, int32_t points, bool conjugate);

// The frame transforms' complex stage: every split-radix step and fixed kernel of a 512-point
// transform as the portable recursion computes them, to the bit (fft/FrameStepsSse.cpp), with
// the twiddles of kFrameSseStepTwiddles (fft/FrameTables.h).
void FrameStepsSse(float* data, bool conjugate);

}  // namespace pelvar

#endif

#endif
