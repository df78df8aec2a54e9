// AVX2 twin of QuietCensus. The quiet test is a mask and the count its population; a level
// that can be the quietest is above kMinimumLevel (so above 0, and no NaN), whose bits as an
// unsigned integer order as its values do, so the lowest is an integer minimum over keys (all
// ones where a slot cannot be the quietest); the slot is then the first from `oldest` on whose
// key is that minimum. No branch depends on the levels.
#include "analyzer/QuietCensus.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include <cstring>

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
constexpr uint32_t kNoKey = 0xFFFFFFFFu;  // above the bits of every positive level

// The key of one slot, as the vector steps form it.
inline uint32_t SlotKey(const float* census, int32_t slot, float threshold, bool* quiet) {
    const float level = census[kCensusFields * slot];
    *quiet = (level < threshold) & (census[kCensusFields * slot + 1] < kQuietPeriodicity);
    uint32_t bits;
    std::memcpy(&bits, &level, sizeof(bits));
    return *quiet & (level > kMinimumLevel) ? bits : kNoKey;
}

}  // namespace

int32_t QuietCensusAvx2(const float* census, int32_t count, int32_t oldest, float threshold,
                        int32_t* quietest) {
    // Rings of up to a second and a half at every rate (the engine's is one second); longer ones,
    // which only a longer capture delay gives, take the scalar census.
    constexpr int32_t kMaxSlots = 256;
    if (count > kMaxSlots) return QuietCensus(census, count, oldest, threshold, quietest);
    // The keys in slot order, then those before `oldest` once more and a stop, so that the
    // search from `oldest` round the ring is one run.
    uint32_t keys[2 * kMaxSlots + kLanes];
    const __m256 limit = _mm256_set1_ps(threshold);
    const __m256 periodicityLimit = _mm256_set1_ps(kQuietPeriodicity);
    const __m256 minimum = _mm256_set1_ps(kMinimumLevel);
    const __m256i noKey = _mm256_set1_epi32(static_cast<int32_t>(kNoKey));
    __m256i lowest = noKey;
    int32_t quietCount = 0;
    int32_t slot = 0;
    for (; slot + kLanes <= count; slot += kLanes) {
        // Slots slot..slot+3 and slot+4..slot+7, (level, periodicity) pairs, into the levels
        // and the periodicities in slot order.
        const __m256 first = _mm256_loadu_ps(census + kCensusFields * slot);
        const __m256 second = _mm256_loadu_ps(census + kCensusFields * (slot + 4));
        const __m256 levels = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))),
            _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 periodicities = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))),
            _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 quiet =
            _mm256_and_ps(_mm256_cmp_ps(levels, limit, _CMP_LT_OQ),
                          _mm256_cmp_ps(periodicities, periodicityLimit, _CMP_LT_OQ));
        quietCount += __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_ps(quiet)));
        const __m256 candidate = _mm256_and_ps(quiet, _mm256_cmp_ps(levels, minimum, _CMP_GT_OQ));
        const __m256i key =
            _mm256_blendv_epi8(noKey, _mm256_castps_si256(levels), _mm256_castps_si256(candidate));
        lowest = _mm256_min_epu32(lowest, key);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + slot), key);
    }
    alignas(32) uint32_t lanes[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), lowest);
    uint32_t lowestKey = kNoKey;
    for (int32_t lane = 0; lane < kLanes; ++lane)
        lowestKey = lanes[lane] < lowestKey ? lanes[lane] : lowestKey;
    for (; slot < count; ++slot) {
        bool quiet;
        keys[slot] = SlotKey(census, slot, threshold, &quiet);
        quietCount += quiet;
        lowestKey = keys[slot] < lowestKey ? keys[slot] : lowestKey;
    }
    *quietest = -1;
    if (lowestKey != kNoKey) {
        // The first key equal to the lowest from `oldest` on; one of them is, so the stop after
        // the run is never reached, but it keeps every vector read within written keys.
        std::memcpy(keys + count, keys, sizeof(uint32_t) * static_cast<size_t>(oldest));
        for (int32_t lane = 0; lane < kLanes; ++lane) keys[count + oldest + lane] = lowestKey;
        const __m256i wanted = _mm256_set1_epi32(static_cast<int32_t>(lowestKey));
        int32_t at = oldest;
        for (;; at += kLanes) {
            const uint32_t found =
                static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + at)), wanted))));
            if (found != 0) {
                at += __builtin_ctz(found);
                break;
            }
        }
        *quietest = at < count ? at : at - count;
    }
    return quietCount;
}

}  // namespace pelvar

#endif
