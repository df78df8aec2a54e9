// An owned, zero-filled, 16-byte-aligned float array: the storage of rings, block buffers,
// windows and matrices. Allocation failure throws std::bad_alloc (only ever during tree
// construction); the array frees itself.
#ifndef PELVAR_FILTERBANK_ALIGNEDFLOATS_H
#define PELVAR_FILTERBANK_ALIGNEDFLOATS_H

#include <cstdint>

namespace pelvar {

constexpr int32_t kStorageAlignment = 16;  // bytes; what the SSE loads and stores expect

class AlignedFloats {
public:
    AlignedFloats() = default;
    ~AlignedFloats();
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;

    // Replaces any previous contents with `count` zeros.
    void Allocate(int32_t count);

    float* Data() { return data; }
    const float* Data() const { return data; }
    int32_t Size() const { return size; }
    float& operator[](int32_t i) { return data[i]; }
    const float& operator[](int32_t i) const { return data[i]; }

private:
    void Release();

    float* data = nullptr;
    int32_t size = 0;
};

}  // namespace pelvar

#endif
