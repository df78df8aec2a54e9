// The engine's output conversion, one run of pairs from the two channels' float rings to
// interleaved 16-bit samples, in every kernel form. Declares plain functions only:
// PcmOutputAvx2.cpp is compiled with -mavx2 -mfma, PcmOutputSse.cpp with SSE on 32-bit x86.
#ifndef PELVAR_ENGINE_PCMOUTPUT_H
#define PELVAR_ENGINE_PCMOUTPUT_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

namespace pelvar {

// out[2i] = SaturateSample(first[i]), out[2i + 1] = SaturateSample(second[i]) for i < count
// (engine/SampleConversion.h).
void InterleavePcm16Scalar(const float* first, const float* second, int32_t count, int16_t* out);

// The SSE form's conversion needs SSE2's integer conversions: every 64-bit x86 build has them.
#if PELVAR_HAVE_SSE && defined(__SSE2__)
#define PELVAR_HAVE_PCM_SSE2 1
// The same, four pairs per step, with the same samples as the scalar form.
void InterleavePcm16Sse2(const float* first, const float* second, int32_t count, int16_t* out);
#else
#define PELVAR_HAVE_PCM_SSE2 0
#endif

#if PELVAR_HAVE_AVX2
// The same, eight pairs per step: clamped to +-32767 in float, NaN to zero, truncated; the
// same samples as the scalar form.
void InterleavePcm16Avx2(const float* first, const float* second, int32_t count, int16_t* out);
#endif

}  // namespace pelvar

#endif
