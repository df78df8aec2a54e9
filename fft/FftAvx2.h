// AVX2+FMA form of the split-radix step, the twin of SplitStep in Fft.cpp. Declares a plain
// function only: FftAvx2.cpp is the one file of the transforms compiled with -mavx2 -mfma.
#ifndef PELVAR_FFT_FFTAVX2_H
#define PELVAR_FFT_FFTAVX2_H

#include <cstdint>

#include "fft/FrameTables.h"
#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_AVX2

namespace pelvar {

// One split-radix step over `points` points (a multiple of 16), four butterflies per vector.
// w and w3 hold the step's twiddles w^j and w^3j for j = 0 .. points/4 - 1 as interleaved
// (cos, sin) pairs, the unit and eighth-circle ones included. `conjugate` reads the operands
// conjugated, as the first step of the backward transform does.
void SplitStepAvx2(float* x, int32_t points, const float* w, const float* w3, bool conjugate);

// The fixed four- and eight-point kernels (outputs in bit-reversed order), twins of Kernel4
// and Kernel8 in Fft.cpp, on 128-bit vectors of two complex values.
void Kernel4Avx2(float* x);
void Kernel8Avx2(float* x);

// The twiddles of a step's general indices from a table of stride 1 (group j holds w^j and
// w^3j as two complex values): w[j] = w^j and w3[j] = w^3j for j = 1 .. 4m (the largest such
// below count / 2), and for their mirrors count - j the angles reflected about the eighth
// circle, as BuildStepTwiddles in Fft.cpp lays them out; returns 4m, the caller does the
// rest. Values are moved and their signs flipped only: the same as the scalar copy.
int32_t GatherTwiddlesAvx2(const float* table, int32_t count, float* w, float* w3);

// to[j] = from[2j] for `entries` complex values: the next step's twiddles from this one's.
void HalveTwiddlesAvx2(const float* from, int32_t entries, float* to);

// The real transform's split (forward) or merge (inverse) of every pair (k, N - k) and
// (N/2 - k, N/2 + k) of the N = `points` complex values (N/4 a multiple of four), the middle
// pair (N/4, 3N/4) included, four k per vector; returns N/4. k = 1 .. N/4 - 4 use fused
// multiply-adds, the last four k are computed as the portable loop computes them (which is
// what this form did before it took them over). `real` is the real stage's table with
// consecutive (cos kd, sin kd) pairs (stride 1).
int32_t RealStageAvx2(float* data, int32_t points, const float* real, bool inverse);

// The frame transforms' complex stage: every split-radix step of a 512-point transform, as the
// general recursion with SplitStepAvx2, Kernel8Avx2 and Kernel4Avx2 computes it, to the bit
// (fft/FrameStepsAvx2.cpp). `twiddles` is kFrameStepTwiddles.values (fft/FrameTables.h).
void FrameStepsAvx2(float* data, const float* twiddles, bool conjugate);

}  // namespace pelvar

#endif

#endif
