// SSE twins of the subband kernels, the same sums as the AVX2 twins (SubbandKernelsAvx2.cpp)
// in four lanes: a group of 4 subbands of one length is read four positions at a time and
// transposed, so that each lane again adds its own subband's squares in position order.
#include "denoiser/SubbandKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include <utility>

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;
constexpr int32_t kPairVectors = kPairSubbands * 2 / kLanes;

bool IsTreeLayout(const int32_t* subbandEnd) {
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        if (subbandEnd[k] != kTreeLayout.end[k]) return false;
    }
    return true;
}

// Each gain of two 2-position subbands twice, in position order.
inline __m128 PairGains(const float* gain) {
    const __m128 two = _mm_unpacklo_ps(_mm_load_ss(gain), _mm_load_ss(gain + 1));
    return _mm_unpacklo_ps(two, two);
}

// Without SSE4's blend: a selection is (mask and b) or (not mask and a).
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a));
}

// The sums of group `Group` (4 subbands of kFirstGroupLength << Group positions) from their
// squares; the constant length lets the compiler lay the loops out without counters.
template <int32_t Group>
inline void SumGroup(const float* squares, float* sums) {
    constexpr int32_t length = kFirstGroupLength << Group;
    constexpr int32_t first = kPairSubbands + Group * kGroupSubbands;
    const float* row = squares + kTreeLayout.end[first - 1];
    __m128 sum = _mm_setzero_ps();
    for (int32_t p = 0; p < length; p += kLanes) {
        __m128 r0 = _mm_loadu_ps(row + p);
        __m128 r1 = _mm_loadu_ps(row + length + p);
        __m128 r2 = _mm_loadu_ps(row + 2 * length + p);
        __m128 r3 = _mm_loadu_ps(row + 3 * length + p);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(sum, r0), r1), r2), r3);
    }
    _mm_storeu_ps(sums + first, sum);
}

template <int32_t... Group>
inline void SumGroups(std::integer_sequence<int32_t, Group...>, const float* squares, float* sums) {
    (SumGroup<Group>(squares, sums), ...);
}

// Every bit set: the low cut keeps every product.
alignas(16) constexpr uint32_t kAllLanes[kLanes] = {~0u, ~0u, ~0u, ~0u};

// Group `Group` scaled by its gains.
template <int32_t Group>
inline void ScaleGroup(float* samples, const float* gain, bool lowCut, __m128 mute) {
    constexpr int32_t length = kFirstGroupLength << Group;
    constexpr int32_t first = kPairSubbands + Group * kGroupSubbands;
    float* block = samples + kTreeLayout.end[first - 1];
    for (int32_t k = 0; k < kGroupSubbands; ++k) {
        const __m128 g = _mm_set1_ps(gain[first + k]);
        const __m128 keep = lowCut ? _mm_load_ps(reinterpret_cast<const float*>(kAllLanes))
                                   : _mm_cmpnle_ps(g, mute);
        for (int32_t p = 0; p < length; p += kLanes) {
            const __m128 v = _mm_loadu_ps(block + k * length + p);
            _mm_storeu_ps(block + k * length + p, _mm_and_ps(_mm_mul_ps(v, g), keep));
        }
    }
}

template <int32_t... Group>
inline void ScaleGroups(std::integer_sequence<int32_t, Group...>, float* samples, const float* gain,
                        bool lowCut, __m128 mute) {
    (ScaleGroup<Group>(samples, gain, lowCut, mute), ...);
}

}  // namespace

void SquareSumsSse(const float* values, const int32_t* subbandEnd, float* squares, float* sums) {
    if (!IsTreeLayout(subbandEnd)) {
        SquareSumsScalar(values, subbandEnd, squares, sums);
        return;
    }
    alignas(32) float local[kHopLength];
    if (squares == nullptr) squares = local;  // the sums alone
    for (int32_t p = 0; p < kHopLength; p += kLanes) {
        const __m128 v = _mm_loadu_ps(values + p);
        _mm_storeu_ps(squares + p, _mm_mul_ps(v, v));
    }
    for (int32_t i = 0; i < kPairVectors; i += 2) {
        const __m128 a = _mm_loadu_ps(squares + i * kLanes);
        const __m128 b = _mm_loadu_ps(squares + (i + 1) * kLanes);
        _mm_storeu_ps(sums + i * kLanes / 2,
                      _mm_add_ps(_mm_shuffle_ps(a, b, 0x88), _mm_shuffle_ps(a, b, 0xDD)));
    }
    SumGroups(std::make_integer_sequence<int32_t, kGroupCount>(), squares, sums);
}

void ScaleBandsSse(float* samples, const int32_t* subbandEnd, const float* gain,
                   const float* lowCut, float muteGain) {
    if (!IsTreeLayout(subbandEnd)) {
        ScaleBandsScalar(samples, subbandEnd, gain, lowCut, muteGain);
        return;
    }
    // As in the AVX2 twin: a muted subband becomes +0, a gain of 1 a product with 1.
    const __m128 mute = _mm_set1_ps(muteGain);
    for (int32_t i = 0; i < kPairVectors; ++i) {
        const __m128 g = PairGains(gain + 2 * i);
        const __m128 v = _mm_loadu_ps(samples + i * kLanes);
        __m128 scaled = _mm_mul_ps(v, g);
        if (lowCut != nullptr) {
            if (2 * i < kLowCutSubbands) scaled = _mm_mul_ps(scaled, PairGains(lowCut + 2 * i));
        } else {
            scaled = _mm_and_ps(scaled, _mm_cmpnle_ps(g, mute));
        }
        _mm_storeu_ps(samples + i * kLanes, scaled);
    }
    ScaleGroups(std::make_integer_sequence<int32_t, kGroupCount>(), samples, gain,
                lowCut != nullptr, mute);
}

void GainRuleSse(const float* weight, const float* depth, const float* power,
                 const float* releaseFactor, const GainRuleParameters& rule, float* rawGain,
                 float* releaseFloor) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sigmoid = _mm_set1_ps(rule.snrSigmoid);
    const __m128 meanDepth = _mm_set1_ps(rule.meanDepth);
    const __m128 strength = _mm_set1_ps(rule.strength);
    const __m128 blockThreshold = _mm_set1_ps(rule.blockThreshold);
    const __m128 minAmplitude = _mm_set1_ps(rule.minAmplitude);
    const __m128 minGain = _mm_set1_ps(rule.minGain);
    // The plain subbands are exactly the first vector.
    static_assert(kLastPlainSubband + 1 == kLanes, "plain subbands fill the first vector");
    for (int32_t j = 0; j < kSubbandCount; j += kLanes) {
        const __m128 emphasis =
            j == 0 ? one
                   : _mm_add_ps(
                         one, _mm_mul_ps(sigmoid, _mm_sub_ps(_mm_loadu_ps(depth + j), meanDepth)));
        const __m128 threshold = _mm_mul_ps(
            _mm_mul_ps(_mm_mul_ps(strength, _mm_loadu_ps(weight + j)), blockThreshold), emphasis);
        const __m128 g =
            _mm_sub_ps(one, _mm_div_ps(threshold, _mm_sqrt_ps(_mm_loadu_ps(power + j))));
        __m128 raw = _mm_mul_ps(g, g);
        raw = Select(_mm_cmplt_ps(g, minAmplitude), raw, minGain);
        raw = Select(_mm_cmpgt_ps(g, one), raw, one);
        const __m128 floor = _mm_loadu_ps(releaseFloor + j);
        raw = Select(_mm_cmpgt_ps(floor, raw), raw, floor);
        _mm_storeu_ps(rawGain + j, raw);
        _mm_storeu_ps(releaseFloor + j, _mm_mul_ps(_mm_loadu_ps(releaseFactor + j), raw));
    }
}

}  // namespace pelvar

#endif
