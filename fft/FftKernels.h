// The FFT's entries of the kernel table (platform/KernelTable.h): the vector forms of the
// complex stage's steps and of the real stage's pair loop, and the "none" entries of the forms
// without them, whose callers then run the portable code in Fft.cpp.
#ifndef PELVAR_FFT_FFTKERNELS_H
#define PELVAR_FFT_FFTKERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

namespace pelvar {

bool NoVectorComplexSteps(float* data, int32_t points, const float* table, int32_t stride,
                          bool conjugate);
int32_t NoVectorRealPairs(float* data, int32_t points, const float* real, int32_t stride,
                          bool inverse);
bool NoVectorBitReverse(float* data, int32_t points, bool conjugate);

#if PELVAR_HAVE_SSE
// Every split-radix step of a transform of 32 points and more (below the threaded lengths) with
// the general butterflies two at a time on 128-bit vectors (fft/FftSse.cpp): bit-identical to
// the portable steps; false for other lengths.
bool ComplexStepsSse(float* data, int32_t points, const float* table, int32_t stride,
                     bool conjugate);
#endif

#if PELVAR_HAVE_AVX2
// Every split-radix step of a transform of 32 to 1024 points (the audio path's 512 among them)
// on 256-bit vectors, with the twiddles gathered once per transform; false for other lengths.
bool ComplexStepsAvx2(float* data, int32_t points, const float* table, int32_t stride,
                      bool conjugate);
// The general wide recursion for every length ComplexStepsAvx2 serves, the frame transforms'
// 512 points included (which ComplexStepsAvx2 runs through FrameStepsAvx2 instead): the twin
// the frame path is held to, bit for bit.
bool ComplexStepsAvx2Recursive(float* data, int32_t points, const float* table, int32_t stride,
                               bool conjugate);
// RealStageAvx2 where the real table is read with stride 1 and there are more than four pairs.
int32_t RealPairsAvx2(float* data, int32_t points, const float* real, int32_t stride, bool inverse);
// The 512-point bit reversal of the frame transforms (conjugating the points when asked) by
// 8 x 8 transposes (fft/BitReverseAvx2.cpp); false for other lengths.
bool BitReverseFrameAvx2(float* data, int32_t points, bool conjugate);
#endif

#if PELVAR_HAVE_NEON
// The same on 128-bit NEON vectors (FftNeon.h), with the same lengths and conditions.
bool ComplexStepsNeon(float* data, int32_t points, const float* table, int32_t stride,
                      bool conjugate);
int32_t RealPairsNeon(float* data, int32_t points, const float* real, int32_t stride, bool inverse);
#endif

}  // namespace pelvar

#endif
