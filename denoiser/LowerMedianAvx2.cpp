// AVX2 twin of the partition step: eight comparisons at once, and the lanes that pass are
// packed to the front of the vector by the permutation stored for the comparison mask, then
// stored at the running end of their buffer. Exact: values are only moved, never combined.
#include "denoiser/LowerMedianAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "denoiser/LowerMedian.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
// For every 8-bit mask, the indices of its set bits in ascending order (the unused lanes read
// lane 0), ready to load as the permutation, and the number of set bits.
struct PackTable {
    alignas(32) int32_t indices[256][kLanes];
    uint8_t counts[256];
    constexpr PackTable() : indices(), counts() {
        for (uint32_t mask = 0; mask < 256; ++mask) {
            int32_t lane = 0;
            for (int32_t bit = 0; bit < kLanes; ++bit) {
                if ((mask >> bit) & 1u) indices[mask][lane++] = bit;
            }
            counts[mask] = static_cast<uint8_t>(lane);
        }
    }
};

constexpr PackTable kPackTable;

// Stores the lanes of v set in `mask` at `out`, packed in lane order, and returns how many.
inline int32_t PackStore(float* out, __m256 v, int mask) {
    const __m256i indices =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kPackTable.indices[mask]));
    _mm256_storeu_ps(out, _mm256_permutevar8x32_ps(v, indices));
    return kPackTable.counts[mask];
}

}  // namespace

void PartitionAvx2(const float* source, int32_t count, float pivot, float* less, float* greater,
                   int32_t* lessCount, int32_t* greaterCount) {
    const __m256 p = _mm256_set1_ps(pivot);
    int32_t l = 0;
    int32_t g = 0;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m256 v = _mm256_loadu_ps(source + i);
        const int below = _mm256_movemask_ps(_mm256_cmp_ps(v, p, _CMP_LT_OQ));
        const int above = _mm256_movemask_ps(_mm256_cmp_ps(v, p, _CMP_GT_OQ));
        l += PackStore(less + l, v, below);
        g += PackStore(greater + g, v, above);
    }
    // The values no full vector covered go through the scalar step.
    int32_t tailLess = 0;
    int32_t tailGreater = 0;
    PartitionScalar(source + i, count - i, pivot, less + l, greater + g, &tailLess, &tailGreater);
    *lessCount = l + tailLess;
    *greaterCount = g + tailGreater;
}

int32_t BracketAvx2(const float* source, int32_t count, float low, float high, float* middle,
                    int32_t* belowCount) {
    const __m256 lo = _mm256_set1_ps(low);
    const __m256 hi = _mm256_set1_ps(high);
    // Lanes count the values below in steps of -1 (a set comparison lane is -1 as an integer).
    __m256i below = _mm256_setzero_si256();
    int32_t m = 0;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m256 v = _mm256_loadu_ps(source + i);
        const __m256 under = _mm256_cmp_ps(v, lo, _CMP_LT_OQ);
        // Not below and at most high: inside (a NaN is neither).
        const int inside =
            _mm256_movemask_ps(_mm256_andnot_ps(under, _mm256_cmp_ps(v, hi, _CMP_LE_OQ)));
        m += PackStore(middle + m, v, inside);
        below = _mm256_sub_epi32(below, _mm256_castps_si256(under));
    }
    alignas(32) int32_t lanes[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), below);
    int32_t tailBelow = 0;
    m += BracketScalar(source + i, count - i, low, high, middle + m, &tailBelow);
    for (int32_t lane : lanes) tailBelow += lane;
    *belowCount = tailBelow;
    return m;
}

}  // namespace pelvar

#endif
