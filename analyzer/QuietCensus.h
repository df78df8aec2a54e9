// The census of the analyzer's history each hop: how many of its frames are quiet, and which
// quiet frame is the quietest. It reads a compact copy of two values per history slot, kept
// beside the ring of frame records so that the census walks a few cache lines rather than one
// record (a page apart) per slot.
#ifndef PELVAR_ANALYZER_QUIETCENSUS_H
#define PELVAR_ANALYZER_QUIETCENSUS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

namespace pelvar {

// Values per slot in the census array: the frame's level, then its periodicity.
constexpr int32_t kCensusFields = 2;
// A frame is quiet when its level is below the hop's threshold and its periodicity below this.
constexpr float kQuietPeriodicity = 0.3f;
// Frames at or below this level are too quiet to be trusted as noise (digital silence).
constexpr float kMinimumLevel = 10.0f;

// Over the `count` slots of census (kCensusFields values each): returns how many are quiet, and
// writes into *quietest the slot of the lowest level above kMinimumLevel among them, the first
// from slot `oldest` on, round the ring, on equal levels (the older frame); -1 when there is
// none.
int32_t QuietCensus(const float* census, int32_t count, int32_t oldest, float threshold,
                    int32_t* quietest);

#if PELVAR_HAVE_AVX2
// The same census, eight slots a step (QuietCensusAvx2.cpp, compiled with -mavx2): the same
// count and slot.
int32_t QuietCensusAvx2(const float* census, int32_t count, int32_t oldest, float threshold,
                        int32_t* quietest);
#endif

}  // namespace pelvar

#endif
