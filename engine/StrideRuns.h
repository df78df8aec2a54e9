#ifndef PELVAR_ENGINE_STRIDE_RUNS_H
#define PELVAR_ENGINE_STRIDE_RUNS_H

#include <cstdint>

namespace pelvar {

// Calls step(i) for every whole stride of `lanes` values in [0, count), two strides a round so
// the loop's own instructions are halved, and returns where the whole strides end; the caller
// finishes the remaining values with its scalar form.
template <int32_t lanes, typename Step>
inline int32_t RunWholeStrides(int32_t count, const Step& step) {
    int32_t i = 0;
    for (; i + 2 * lanes <= count; i += 2 * lanes) {
        step(i);
        step(i + lanes);
    }
    if (i + lanes <= count) {
        step(i);
        i += lanes;
    }
    return i;
}

}  // namespace pelvar

#endif
