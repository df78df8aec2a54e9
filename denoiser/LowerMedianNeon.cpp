// NEON twin of the partition step: four comparisons at once, their outcomes folded into a
// 4-bit mask, and the lanes that pass packed to the front of the vector by a byte table lookup
// (vqtbl1q) whose indices come from a table over the 16 masks, then stored at the running end
// of their buffer. NEON has no compress instruction; the table stands in for one. Exact:
// values are only moved, never combined.
#include "denoiser/LowerMedianNeon.h"

#if PELVAR_HAVE_NEON

#include <arm_neon.h>

#include "denoiser/LowerMedian.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;
constexpr int32_t kMasks = 1 << kLanes;
constexpr int32_t kLaneBytes = 4;

// For every 4-bit mask, the byte indices that move its set lanes to the front in ascending
// order (the unused lanes read lane 0), and the number of set lanes.
struct CompressTable {
    uint8_t indices[kMasks][kLanes * kLaneBytes];
    uint8_t counts[kMasks];
    constexpr CompressTable() : indices(), counts() {
        for (int32_t mask = 0; mask < kMasks; ++mask) {
            int32_t lane = 0;
            for (int32_t bit = 0; bit < kLanes; ++bit) {
                if ((mask >> bit) & 1) {
                    for (int32_t b = 0; b < kLaneBytes; ++b) {
                        indices[mask][kLaneBytes * lane + b] =
                            static_cast<uint8_t>(kLaneBytes * bit + b);
                    }
                    ++lane;
                }
            }
            counts[mask] = static_cast<uint8_t>(lane);
        }
    }
};

constexpr CompressTable kCompressTable;

// Lane k of a comparison contributes bit k.
inline uint32_t Mask(uint32x4_t comparison) {
    const uint32x4_t bits = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(comparison, bits));
}

inline float32x4_t Compress(float32x4_t v, uint32_t mask) {
    const uint8x16_t indices = vld1q_u8(kCompressTable.indices[mask]);
    return vreinterpretq_f32_u8(vqtbl1q_u8(vreinterpretq_u8_f32(v), indices));
}

}  // namespace

void PartitionNeon(const float* source, int32_t count, float pivot, float* less, float* greater,
                   int32_t* lessCount, int32_t* greaterCount) {
    const float32x4_t p = vdupq_n_f32(pivot);
    int32_t l = 0;
    int32_t g = 0;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const float32x4_t v = vld1q_f32(source + i);
        const uint32_t below = Mask(vcltq_f32(v, p));
        const uint32_t above = Mask(vcgtq_f32(v, p));
        vst1q_f32(less + l, Compress(v, below));
        vst1q_f32(greater + g, Compress(v, above));
        l += kCompressTable.counts[below];
        g += kCompressTable.counts[above];
    }
    int32_t tailLess = 0;
    int32_t tailGreater = 0;
    PartitionScalar(source + i, count - i, pivot, less + l, greater + g, &tailLess, &tailGreater);
    *lessCount = l + tailLess;
    *greaterCount = g + tailGreater;
}

}  // namespace pelvar

#endif
