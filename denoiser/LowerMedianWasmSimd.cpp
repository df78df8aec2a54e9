// WebAssembly SIMD twin of the partition step: four comparisons at once, and the lanes that
// pass are packed to the front of the vector by a byte shuffle looked up from the comparison
// mask, then stored at the running end of their buffer (the AVX2 form's scheme on four lanes).
// Exact: values are only moved, never combined.
#include "denoiser/LowerMedianWasmSimd.h"

#if PELVAR_HAVE_WASM_SIMD

#include <wasm_simd128.h>

#include <cstdint>

#include "denoiser/LowerMedian.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;
constexpr int32_t kMasks = 1 << kLanes;
constexpr int32_t kFloatBytes = 4;

// For every 4-bit mask, the byte shuffle that moves the lanes of its set bits, in ascending
// order, to the front (the other lanes read lane 0), and the number of set bits.
struct PackTable {
    uint8_t shuffle[kMasks][kLanes * kFloatBytes];
    int32_t count[kMasks];
    constexpr PackTable() : shuffle(), count() {
        for (int32_t mask = 0; mask < kMasks; ++mask) {
            int32_t lane = 0;
            for (int32_t bit = 0; bit < kLanes; ++bit) {
                if ((mask >> bit) & 1) {
                    for (int32_t b = 0; b < kFloatBytes; ++b) {
                        shuffle[mask][lane * kFloatBytes + b] =
                            static_cast<uint8_t>(bit * kFloatBytes + b);
                    }
                    ++lane;
                }
            }
            for (int32_t rest = lane; rest < kLanes; ++rest) {
                for (int32_t b = 0; b < kFloatBytes; ++b) {
                    shuffle[mask][rest * kFloatBytes + b] = static_cast<uint8_t>(b);
                }
            }
            count[mask] = lane;
        }
    }
};

constexpr PackTable kPackTable;

inline v128_t Pack(v128_t v, uint32_t mask) {
    return wasm_i8x16_swizzle(v, wasm_v128_load(kPackTable.shuffle[mask]));
}

}  // namespace

void PartitionWasmSimd(const float* source, int32_t count, float pivot, float* less, float* greater,
                       int32_t* lessCount, int32_t* greaterCount) {
    const v128_t p = wasm_f32x4_splat(pivot);
    int32_t l = 0;
    int32_t g = 0;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const v128_t v = wasm_v128_load(source + i);
        const uint32_t below = wasm_i32x4_bitmask(wasm_f32x4_lt(v, p));
        const uint32_t above = wasm_i32x4_bitmask(wasm_f32x4_gt(v, p));
        wasm_v128_store(less + l, Pack(v, below));
        wasm_v128_store(greater + g, Pack(v, above));
        l += kPackTable.count[below];
        g += kPackTable.count[above];
    }
    // The values no full vector covered go through the scalar step.
    int32_t tailLess = 0;
    int32_t tailGreater = 0;
    PartitionScalar(source + i, count - i, pivot, less + l, greater + g, &tailLess, &tailGreater);
    *lessCount = l + tailLess;
    *greaterCount = g + tailGreater;
}

}  // namespace pelvar

#endif
