// The engine's intake, in every kernel form: interleaved 16-bit input pairs into both
// channels' frames and input rings, and a frame's two halves windowed into the transform's
// buffer together with the frame's mean level (which the analyzer would otherwise read back
// in a pass of its own). Declares plain functions only: FrameIntakeAvx2.cpp is compiled with
// -mavx2 -mfma, FrameIntakeSse.cpp with SSE on 32-bit x86.
#ifndef PELVAR_ENGINE_FRAMEINTAKE_H
#define PELVAR_ENGINE_FRAMEINTAKE_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

namespace pelvar {

// 16-bit samples in a 64-byte cache line: the vector forms' intake prefetches the host's run
// line by line.
constexpr int32_t kPcmPerCacheLine = 32;

// For i < count: first[i] = firstRing[i] = source[2i], second[i] = secondRing[i] =
// source[2i + 1], as floats (exact). The four runs do not overlap.
void DeinterleavePcm16Scalar(const int16_t* source, int32_t count, float* first, float* second,
                             float* firstRing, float* secondRing);

// windowed[i] = older[i] * window[i] and windowed[512 + i] = newer[i] * window[512 + i] for
// i < 512 (single precision); returns MeanAbsLevel(windowed) (analyzer/FrameMeasures.h).
float WindowFrameScalar(const float* older, const float* newer, const float* window,
                        float* windowed);
// Both channels' frames: levels[c] = WindowFrameScalar(older[c], newer[c], window, windowed[c])
// for c = 0, 1. The vector forms run the two in one pass, where the level sums of one frame,
// a chain of dependent additions, would leave most of the processor idle.
void WindowFramesScalar(const float* const* older, const float* const* newer, const float* window,
                        float* const* windowed, float* levels);

// The SSE form's intake needs SSE2's integer and double vectors: every 64-bit x86 build has them.
#if PELVAR_HAVE_SSE && defined(__SSE2__)
#define PELVAR_HAVE_INTAKE_SSE2 1
// The same, four pairs or samples per step, with the same results to the bit.
void DeinterleavePcm16Sse2(const int16_t* source, int32_t count, float* first, float* second,
                           float* firstRing, float* secondRing);
float WindowFrameSse2(const float* older, const float* newer, const float* window, float* windowed);
void WindowFramesSse2(const float* const* older, const float* const* newer, const float* window,
                      float* const* windowed, float* levels);
#else
#define PELVAR_HAVE_INTAKE_SSE2 0
#endif

#if PELVAR_HAVE_AVX2
// The same, eight pairs or samples per step, with the same results to the bit: the products
// are the same single-precision ones, and the level's four double sums take the samples in
// the scalar form's order.
void DeinterleavePcm16Avx2(const int16_t* source, int32_t count, float* first, float* second,
                           float* firstRing, float* secondRing);
float WindowFrameAvx2(const float* older, const float* newer, const float* window, float* windowed);
void WindowFramesAvx2(const float* const* older, const float* const* newer, const float* window,
                      float* const* windowed, float* levels);
#endif

}  // namespace pelvar

#endif
