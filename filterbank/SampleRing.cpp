/*
 * Moves blocks of samples through a circular buffer with separate write and read indices. A block
 * that fits before the physical end is one kernel copy; one that crosses it is split into scalar
 * copies. The indices are never compared, so callers must write samples before reading them.
 */
#include "filterbank/SampleRing.h"

#include <algorithm>
#include <cstdint>

namespace pelvar {

void CopySamplesScalar(float* destination, const float* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
}

void SampleRing::Allocate(int32_t size) {
    storage.Allocate(size);
    capacity = size;
}

void SampleRing::Write(const float* source, int32_t count, const KernelTable& kernels) {
    if (writeIndex + count <= capacity) {
        kernels.copySamples(storage.Data() + writeIndex, source, count);
        writeIndex = Wrapped(writeIndex + count);
        return;
    }
    // Wrapping write: up to the physical end, then on from slot 0.
    while (count > 0) {
        // Stopping at the physical end keeps the new index at most capacity, so the single
        // subtraction in Wrapped is enough. With capacity 8, index 6 and count 5, runs of 2 and 3
        // leave the index at 3.
        const int32_t run = std::min(count, capacity - writeIndex);
        CopySamplesScalar(storage.Data() + writeIndex, source, run);
        writeIndex = Wrapped(writeIndex + run);
        source += run;
        count -= run;
    }
}

void SampleRing::Read(float* destination, int32_t count, const KernelTable& kernels) {
    if (readIndex + count <= capacity) {
        kernels.copySamples(destination, storage.Data() + readIndex, count);
        readIndex = Wrapped(readIndex + count);
        return;
    }
    Read(destination, count);
}

void SampleRing::Read(float* destination, int32_t count) {
    while (count > 0) {
        // While readIndex is below capacity, run is at least 1, so the loop ends.
        const int32_t run = std::min(count, capacity - readIndex);
        CopySamplesScalar(destination, storage.Data() + readIndex, run);
        readIndex = Wrapped(readIndex + run);
        destination += run;
        count -= run;
    }
}

}  // namespace pelvar
