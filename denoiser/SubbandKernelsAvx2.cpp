// AVX2 twins of the subband kernels. The squares are one product per position, as in the
// scalar form. The sums of the 2-position subbands are one addition per subband (0 + a equals
// a for a square, which is never -0); those of a group of 4 subbands of one length run in 4
// lanes side by side, the squares transposed eight positions at a time so that each lane adds
// its own subband's squares in position order, as the scalar form does. Multiplies and adds stay
// separate.
#include "denoiser/SubbandKernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include <utility>

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
constexpr int32_t kPairVectors = kPairSubbands * 2 / kLanes;

bool IsTreeLayout(const int32_t* subbandEnd) {
    __m256i same = _mm256_set1_epi32(-1);
    for (int32_t k = 0; k < kSubbandCount; k += kLanes) {
        const __m256i have = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(subbandEnd + k));
        const __m256i want =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kTreeLayout.end + k));
        same = _mm256_and_si256(same, _mm256_cmpeq_epi32(have, want));
    }
    return _mm256_movemask_epi8(same) == -1;
}

// Each gain of four 2-position subbands twice, in position order.
inline __m256 PairGains(const float* gain) {
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(gain)),
                                    _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}

// The squares and sums of group `Group` (4 subbands of kFirstGroupLength << Group positions).
template <int32_t Group>
inline void SumGroup(const float* values, float* squares, float* sums) {
    constexpr int32_t length = kFirstGroupLength << Group;
    constexpr int32_t first = kPairSubbands + Group * kGroupSubbands;
    const int32_t base = kTreeLayout.end[first - 1];
    __m128 sum = _mm_setzero_ps();
    for (int32_t p = base; p < base + length; p += kLanes) {
        // Eight positions of the four subbands, squared and stored, then transposed: u[i]
        // holds position i of each subband in its low half and position i + 4 in its high.
        __m256 s[kGroupSubbands];
        for (int32_t k = 0; k < kGroupSubbands; ++k) {
            const __m256 v = _mm256_loadu_ps(values + p + k * length);
            s[k] = _mm256_mul_ps(v, v);
            _mm256_storeu_ps(squares + p + k * length, s[k]);
        }
        const __m256 t0 = _mm256_unpacklo_ps(s[0], s[1]);
        const __m256 t1 = _mm256_unpackhi_ps(s[0], s[1]);
        const __m256 t2 = _mm256_unpacklo_ps(s[2], s[3]);
        const __m256 t3 = _mm256_unpackhi_ps(s[2], s[3]);
        const __m256 u[kGroupSubbands] = {
            _mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
            _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
        for (const __m256& column : u) sum = _mm_add_ps(sum, _mm256_castps256_ps128(column));
        for (const __m256& column : u) sum = _mm_add_ps(sum, _mm256_extractf128_ps(column, 1));
    }
    _mm_storeu_ps(sums + first, sum);
}

template <int32_t... Group>
inline void SumGroups(std::integer_sequence<int32_t, Group...>, const float* values, float* squares,
                      float* sums) {
    (SumGroup<Group>(values, squares, sums), ...);
}

// Group `Group` (4 subbands of kFirstGroupLength << Group positions) scaled by its gains; the
// constant length lets the compiler lay the loops out without counters.
template <int32_t Group>
inline void ScaleGroup(float* samples, const float* gain, bool lowCut, __m256 mute) {
    constexpr int32_t length = kFirstGroupLength << Group;
    constexpr int32_t first = kPairSubbands + Group * kGroupSubbands;
    float* block = samples + kTreeLayout.end[first - 1];
    for (int32_t k = 0; k < kGroupSubbands; ++k) {
        const __m256 g = _mm256_set1_ps(gain[first + k]);
        const __m256 keep = lowCut ? _mm256_castsi256_ps(_mm256_set1_epi32(-1))
                                   : _mm256_cmp_ps(g, mute, _CMP_NLE_UQ);
        for (int32_t p = 0; p < length; p += kLanes) {
            const __m256 v = _mm256_loadu_ps(block + k * length + p);
            _mm256_storeu_ps(block + k * length + p, _mm256_and_ps(_mm256_mul_ps(v, g), keep));
        }
    }
}

template <int32_t... Group>
inline void ScaleGroups(std::integer_sequence<int32_t, Group...>, float* samples, const float* gain,
                        bool lowCut, __m256 mute) {
    (ScaleGroup<Group>(samples, gain, lowCut, mute), ...);
}

}  // namespace

void SquareSumsAvx2(const float* values, const int32_t* subbandEnd, float* squares, float* sums) {
    if (!IsTreeLayout(subbandEnd)) {
        SquareSumsScalar(values, subbandEnd, squares, sums);
        return;
    }
    alignas(32) float local[kHopLength];
    if (squares == nullptr) squares = local;  // the sums alone
    for (int32_t p = 0; p < kPairSubbands * 2; p += kLanes) {
        const __m256 v = _mm256_loadu_ps(values + p);
        _mm256_storeu_ps(squares + p, _mm256_mul_ps(v, v));
    }
    for (int32_t i = 0; i < kPairVectors; i += 2) {
        const __m256 a = _mm256_loadu_ps(squares + i * kLanes);
        const __m256 b = _mm256_loadu_ps(squares + (i + 1) * kLanes);
        // Lanes: subbands 0 1 4 5 | 2 3 6 7 of the eight; the permutation puts them in order.
        const __m256 pairSums =
            _mm256_add_ps(_mm256_shuffle_ps(a, b, 0x88), _mm256_shuffle_ps(a, b, 0xDD));
        _mm256_storeu_ps(sums + i * kLanes / 2,
                         _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pairSums), 0xD8)));
    }
    SumGroups(std::make_integer_sequence<int32_t, kGroupCount>(), values, squares, sums);
}

void ScaleBandsAvx2(float* samples, const int32_t* subbandEnd, const float* gain,
                    const float* lowCut, float muteGain) {
    if (!IsTreeLayout(subbandEnd)) {
        ScaleBandsScalar(samples, subbandEnd, gain, lowCut, muteGain);
        return;
    }
    // Without the low cut a muted subband becomes +0 (the product masked off; a NaN gain, which
    // the scalar form multiplies by, is "not at most" the mute gain too) and a gain of 1
    // gives each finite sample back as it is.
    const __m256 mute = _mm256_set1_ps(muteGain);
    for (int32_t i = 0; i < kPairVectors; ++i) {
        const __m256 g = PairGains(gain + i * kGroupSubbands);
        const __m256 v = _mm256_loadu_ps(samples + i * kLanes);
        __m256 scaled = _mm256_mul_ps(v, g);
        if (lowCut != nullptr) {
            if (i * kGroupSubbands < kLowCutSubbands) {
                // Beyond the cut subbands the factor is 1, a product that changes nothing.
                alignas(16) float factors[kGroupSubbands];
                for (int32_t j = 0; j < kGroupSubbands; ++j) {
                    const int32_t k = i * kGroupSubbands + j;
                    factors[j] = k < kLowCutSubbands ? lowCut[k] : 1.0f;
                }
                scaled = _mm256_mul_ps(scaled, PairGains(factors));
            }
        } else {
            scaled = _mm256_and_ps(scaled, _mm256_cmp_ps(g, mute, _CMP_NLE_UQ));
        }
        _mm256_storeu_ps(samples + i * kLanes, scaled);
    }
    ScaleGroups(std::make_integer_sequence<int32_t, kGroupCount>(), samples, gain,
                lowCut != nullptr, mute);
}

void GainRuleAvx2(const float* weight, const float* depth, const float* power,
                  const float* releaseFactor, const GainRuleParameters& rule, float* rawGain,
                  float* releaseFloor) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 sigmoid = _mm256_set1_ps(rule.snrSigmoid);
    const __m256 meanDepth = _mm256_set1_ps(rule.meanDepth);
    const __m256 strength = _mm256_set1_ps(rule.strength);
    const __m256 blockThreshold = _mm256_set1_ps(rule.blockThreshold);
    const __m256 minAmplitude = _mm256_set1_ps(rule.minAmplitude);
    const __m256 minGain = _mm256_set1_ps(rule.minGain);
    // The plain subbands lie in the first vector.
    static_assert(kLastPlainSubband < kLanes, "plain subbands in the first vector");
    const __m256i plainLanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(kLastPlainSubband + 1),
                                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int32_t j = 0; j < kSubbandCount; j += kLanes) {
        __m256 emphasis = _mm256_add_ps(
            one, _mm256_mul_ps(sigmoid, _mm256_sub_ps(_mm256_loadu_ps(depth + j), meanDepth)));
        if (j == 0) emphasis = _mm256_blendv_ps(emphasis, one, _mm256_castsi256_ps(plainLanes));
        const __m256 threshold = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(strength, _mm256_loadu_ps(weight + j)), blockThreshold),
            emphasis);
        const __m256 g = _mm256_sub_ps(
            one, _mm256_div_ps(threshold, _mm256_sqrt_ps(_mm256_loadu_ps(power + j))));
        __m256 raw = _mm256_mul_ps(g, g);
        raw = _mm256_blendv_ps(raw, minGain, _mm256_cmp_ps(g, minAmplitude, _CMP_LT_OQ));
        raw = _mm256_blendv_ps(raw, one, _mm256_cmp_ps(g, one, _CMP_GT_OQ));
        const __m256 floor = _mm256_loadu_ps(releaseFloor + j);
        raw = _mm256_blendv_ps(raw, floor, _mm256_cmp_ps(floor, raw, _CMP_GT_OQ));
        _mm256_storeu_ps(rawGain + j, raw);
        _mm256_storeu_ps(releaseFloor + j, _mm256_mul_ps(_mm256_loadu_ps(releaseFactor + j), raw));
    }
}

}  // namespace pelvar

#endif
