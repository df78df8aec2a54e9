/*
 * Gets storage from the aligned operator new[] and returns it through the matching aligned
 * delete[].
 */
#include "filterbank/AlignedFloats.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace pelvar {

namespace {

constexpr std::align_val_t kAlignment{static_cast<std::size_t>(kStorageAlignment)};

}  // namespace

AlignedFloats::~AlignedFloats() {
    Release();
}

void AlignedFloats::Allocate(int32_t count) {
    Release();
    // A zero or negative count leaves the array empty: null data, size 0.
    if (count <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    data = static_cast<float*>(::operator new[](bytes, kAlignment));
    std::memset(data, 0, bytes);
    // Set last, so a throwing allocation leaves size at 0.
    size = count;
}

void AlignedFloats::Release() {
    if (data != nullptr) ::operator delete[](data, kAlignment);
    data = nullptr;
    size = 0;
}

}  // namespace pelvar
