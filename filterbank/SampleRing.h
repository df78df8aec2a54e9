// The circular buffer inside every filter node: first in, first out, single-precision samples
// in 16-byte-aligned storage. Nothing tracks the fill level; the streaming pattern of the tree
// keeps each ring at its pre-filled delay plus at most one block in flight. Writes and reads
// longer than the capacity stay inside the storage (the oldest data is overwritten), but the
// tree never does that.
#ifndef PELVAR_FILTERBANK_SAMPLERING_H
#define PELVAR_FILTERBANK_SAMPLERING_H

#include <cstdint>

#include "filterbank/AlignedFloats.h"
#include "platform/KernelTable.h"

namespace pelvar {

class SampleRing {
public:
    // `capacity` zeros; indices are left as they are.
    void Allocate(int32_t capacity);
    bool IsAllocated() const { return storage.Data() != nullptr; }

    // Appends `count` samples. A write that does not wrap is one copy of `kernels`; the
    // contents are the same in every form.
    void Write(const float* source, int32_t count, const KernelTable& kernels);
    // Removes the `count` oldest samples into `destination`.
    void Read(float* destination, int32_t count);
    // The same; a read that does not wrap is one copy of `kernels` (as Write).
    void Read(float* destination, int32_t count, const KernelTable& kernels);
    // One sample in or out; inline, as the MDCT nodes move every coefficient this way.
    void Push(float value) {
        storage[writeIndex] = value;
        writeIndex = Wrapped(writeIndex + 1);
    }
    float Pop() {
        const float value = storage[readIndex];
        readIndex = Wrapped(readIndex + 1);
        return value;
    }

    int32_t WriteIndex() const { return writeIndex; }
    int32_t ReadIndex() const { return readIndex; }
    int32_t Capacity() const { return capacity; }
    void SetWriteIndex(int32_t index) { writeIndex = index; }
    // Index moves after a caller wrote or read in place at Slot(); reaching the end wraps to 0.
    void AdvanceWrite(int32_t count) { writeIndex = Wrapped(writeIndex + count); }
    void AdvanceRead(int32_t count) { readIndex = Wrapped(readIndex + count); }

    float* Slot(int32_t index) { return storage.Data() + index; }
    const float* Slot(int32_t index) const { return storage.Data() + index; }

private:
    int32_t Wrapped(int32_t index) const { return index >= capacity ? index - capacity : index; }

    AlignedFloats storage;
    int32_t writeIndex = 0;
    int32_t readIndex = 0;
    int32_t capacity = 0;
};

// Scalar form of the non-wrapping block copy; its SSE twin is CopySamplesSse (SseKernels.h).
// The ring's storage is 16-byte aligned (kStorageAlignment).
void CopySamplesScalar(float* destination, const float* source, int32_t count);

}  // namespace pelvar

#endif
