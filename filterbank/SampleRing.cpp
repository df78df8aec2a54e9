#include "filterbank/SampleRing.h"

#include <algorithm>
#include <cstdint>

#include "filterbank/KernelChoice.h"
#include "filterbank/NeonKernels.h"
#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

#if PELVAR_HAVE_SSE || PELVAR_HAVE_NEON
constexpr int32_t kVectorCopyGranule = 16;  // samples per step of the SSE and NEON copies
#endif

// The vector copy of this build.
#if PELVAR_HAVE_SSE
constexpr auto CopySamplesVector = CopySamplesSse;
bool VectorCopyAllowed() {
    return VectorKernelsAllowed();
}
#elif PELVAR_HAVE_NEON
constexpr auto CopySamplesVector = CopySamplesNeon;
bool VectorCopyAllowed() {
    return NeonKernelsAllowed();
}
#endif

bool IsAligned(const float* p) {
    return (reinterpret_cast<std::uintptr_t>(p) % kStorageAlignment) == 0;
}

}  // namespace

void CopySamplesScalar(float* destination, const float* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
}

void SampleRing::Allocate(int32_t size) {
    storage.Allocate(size);
    capacity = size;
}

void SampleRing::Write(const float* source, int32_t count) {
    if (writeIndex + count <= capacity) {
        float* destination = storage.Data() + writeIndex;
#if PELVAR_HAVE_SSE || PELVAR_HAVE_NEON
        if (count > 0 && count % kVectorCopyGranule == 0 && IsAligned(source) &&
            VectorCopyAllowed()) {
            CopySamplesVector(destination, source, count);
        } else {
            CopySamplesScalar(destination, source, count);
        }
#else
        (void)IsAligned;
        CopySamplesScalar(destination, source, count);
#endif
        writeIndex = Wrapped(writeIndex + count);
        return;
    }
    // Wrapping write: up to the physical end, then on from slot 0.
    while (count > 0) {
        const int32_t run = std::min(count, capacity - writeIndex);
        CopySamplesScalar(storage.Data() + writeIndex, source, run);
        writeIndex = Wrapped(writeIndex + run);
        source += run;
        count -= run;
    }
}

void SampleRing::Read(float* destination, int32_t count) {
    while (count > 0) {
        const int32_t run = std::min(count, capacity - readIndex);
        CopySamplesScalar(destination, storage.Data() + readIndex, run);
        readIndex = Wrapped(readIndex + run);
        destination += run;
        count -= run;
    }
}

void SampleRing::Push(float value) {
    storage[writeIndex] = value;
    writeIndex = Wrapped(writeIndex + 1);
}

float SampleRing::Pop() {
    const float value = storage[readIndex];
    readIndex = Wrapped(readIndex + 1);
    return value;
}

}  // namespace pelvar
