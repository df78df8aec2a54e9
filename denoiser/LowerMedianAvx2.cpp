// AVX2 twin of the partition step: eight comparisons at once, and the lanes that pass are
// packed to the front of the vector by a permutation looked up from the comparison mask, then
// stored at the running end of their buffer. Exact: values are only moved, never combined.
#include "denoiser/LowerMedianAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "denoiser/LowerMedian.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
constexpr uint32_t kCountShift = 24;

// For every 8-bit mask, the indices of its set bits in ascending order, 3 bits each, packed
// into one word (lane k's index in bits 3k..3k+2; the unused lanes read lane 0), and the
// number of set bits in bits 24..27.
struct PackTable {
    uint32_t packed[256];
    constexpr PackTable() : packed() {
        for (uint32_t mask = 0; mask < 256; ++mask) {
            uint32_t word = 0;
            uint32_t lane = 0;
            for (uint32_t bit = 0; bit < 8; ++bit) {
                if ((mask >> bit) & 1u) {
                    word |= bit << (3 * lane);
                    ++lane;
                }
            }
            packed[mask] = word | (lane << kCountShift);
        }
    }
};

constexpr PackTable kPackTable;

inline __m256i PackIndices(int mask) {
    const __m256i shifts = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    const __m256i word = _mm256_set1_epi32(static_cast<int>(kPackTable.packed[mask]));

    // The mask of 7 also drops the count bits.
    return _mm256_and_si256(_mm256_srlv_epi32(word, shifts), _mm256_set1_epi32(7));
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
        _mm256_storeu_ps(less + l, _mm256_permutevar8x32_ps(v, PackIndices(below)));
        _mm256_storeu_ps(greater + g, _mm256_permutevar8x32_ps(v, PackIndices(above)));
        l += static_cast<int32_t>(kPackTable.packed[below] >> kCountShift);
        g += static_cast<int32_t>(kPackTable.packed[above] >> kCountShift);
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
