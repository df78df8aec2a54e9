#include "denoiser/LowerMedian.h"

#include <algorithm>
#include <cstring>

namespace pelvar {

namespace {

// A comparison-based selection (quickselect) spends most of its time in mispredicted branches
// on data like subband squares. The radix selection below has none in its inner loops: the
// floats become unsigned keys in the same order, and four passes over one byte of the key
// each narrow the candidates down to the bucket that holds the wanted rank. It returns the
// same value as any exact selection (a zero of either sign comes back as +0).
constexpr int32_t kMaxRadixValues = 512;  // the block threshold's largest median is of 511
constexpr int32_t kBuckets = 256;
constexpr uint32_t kSignBit = 0x80000000u;

uint32_t OrderedKey(float value) {
    if (value == 0.0f) value = 0.0f;  // -0 and +0 compare equal, so they share a key
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

float ValueOfKey(uint32_t key) {
    const uint32_t bits = (key & kSignBit) != 0 ? key & ~kSignBit : ~key;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float RadixSelect(const float* values, int32_t n, int32_t rank) {
    uint32_t keys[kMaxRadixValues];
    for (int32_t i = 0; i < n; ++i) keys[i] = OrderedKey(values[i]);
    int32_t count = n;
    for (int32_t shift = 24; shift >= 0 && count > 1; shift -= 8) {
        int32_t histogram[kBuckets] = {};
        for (int32_t i = 0; i < count; ++i) ++histogram[(keys[i] >> shift) & 0xFF];
        uint32_t bucket = 0;
        while (rank >= histogram[bucket]) rank -= histogram[bucket++];
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t key = keys[i];
            keys[kept] = key;
            kept += ((key >> shift) & 0xFF) == bucket;
        }
        count = kept;
    }
    return ValueOfKey(keys[0]);
}

}  // namespace

float LowerMedian(float* values, int32_t n) {
    const int32_t rank = (n - 1) / 2;
    if (n <= kMaxRadixValues) return RadixSelect(values, n, rank);
    float* at = values + rank;
    std::nth_element(values, at, values + n);
    return *at;
}

}  // namespace pelvar
