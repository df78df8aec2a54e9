// The one policy for float samples from outside: a sample that is not a number (NaN, +-Inf)
// becomes 0 and one beyond full scale is clipped to it, before anything else (resampler,
// engine, picture) sees it. A NaN would otherwise become -32768 on its way into the engine, and
// through the resampler spread into tens of milliseconds of full-scale output.
#ifndef PELVAR_TOOLS_FLOATINPUT_H
#define PELVAR_TOOLS_FLOATINPUT_H

#include <cstddef>
#include <cstdint>

namespace pelvar_tool {

struct SampleRepairs {
    int64_t replaced = 0;  // not a number, became 0
    int64_t clipped = 0;   // beyond full scale
};

// `samples` in 16-bit scale (full scale 32768), repaired in place; counts what it changed.
void RepairFloatSamples(float* samples, size_t count, SampleRepairs& repairs);

}  // namespace pelvar_tool

#endif
