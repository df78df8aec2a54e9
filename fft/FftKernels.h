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

#if PELVAR_HAVE_AVX2
// Every split-radix step of a transform of 32 to 1024 points (the audio path's 512 among them)
// on 256-bit vectors, with the twiddles gathered once per transform; false for other lengths.
bool ComplexStepsAvx2(float* data, int32_t points, const float* table, int32_t stride,
                      bool conjugate);
// RealStageAvx2 where the real table is read with stride 1 and there are more than four pairs.
int32_t RealPairsAvx2(float* data, int32_t points, const float* real, int32_t stride, bool inverse);
#endif

#if PELVAR_HAVE_NEON
// The same on 128-bit NEON vectors (FftNeon.h), with the same lengths and conditions.
bool ComplexStepsNeon(float* data, int32_t points, const float* table, int32_t stride,
                      bool conjugate);
int32_t RealPairsNeon(float* data, int32_t points, const float* real, int32_t stride, bool inverse);
#endif

}  // namespace pelvar

#endif
