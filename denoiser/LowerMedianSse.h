// SSE form of the bracket step of LowerMedian, the twin of BracketScalar. A plain declaration
// only: LowerMedianSse.cpp alone includes the intrinsics (and on 32-bit x86 is compiled with
// -msse).
#ifndef PELVAR_DENOISER_LOWERMEDIANSSE_H
#define PELVAR_DENOISER_LOWERMEDIANSSE_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_SSE

namespace pelvar {

// The bracket step (BracketScalar in LowerMedian.h), four comparisons at once; writes no
// further than the scalar form.
int32_t BracketSse(const float* source, int32_t count, float low, float high, float* middle,
                   int32_t* belowCount);

}  // namespace pelvar

#endif

#endif
