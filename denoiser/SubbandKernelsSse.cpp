// SSE twins of the subband kernels, the same sums as the AVX2 twins (SubbandKernelsAvx2.cpp)
// in four lanes: a group of 4 subbands of one length is read four positions at a time and
// transposed, so that each lane again adds its own subband's squares in position order.
#include "denoiser/SubbandKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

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

}  // namespace

void SquareSumsSse(const float* values, const int32_t* subbandEnd, float* squares, float* sums) {
    if (!IsTreeLayout(subbandEnd)) {
        SquareSumsScalar(values, subbandEnd, squares, sums);
        return;
    }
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
    int32_t base = kPairSubbands * 2;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        const int32_t length = kFirstGroupLength << g;
        const float* row = squares + base;
        __m128 sum = _mm_setzero_ps();
        for (int32_t p = 0; p < length; p += kLanes) {
            __m128 r0 = _mm_loadu_ps(row + p);
            __m128 r1 = _mm_loadu_ps(row + length + p);
            __m128 r2 = _mm_loadu_ps(row + 2 * length + p);
            __m128 r3 = _mm_loadu_ps(row + 3 * length + p);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(sum, r0), r1), r2), r3);
        }
        _mm_storeu_ps(sums + kPairSubbands + g * kGroupSubbands, sum);
        base += kGroupSubbands * length;
    }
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
    int32_t begin = kPairSubbands * 2;
    for (int32_t k = kPairSubbands; k < kSubbandCount; ++k) {
        const int32_t end = kTreeLayout.end[k];
        const __m128 g = _mm_set1_ps(gain[k]);
        if (lowCut != nullptr) {
            for (int32_t p = begin; p < end; p += kLanes) {
                _mm_storeu_ps(samples + p, _mm_mul_ps(_mm_loadu_ps(samples + p), g));
            }
        } else {
            const __m128 keep = _mm_cmpnle_ps(g, mute);
            for (int32_t p = begin; p < end; p += kLanes) {
                const __m128 v = _mm_loadu_ps(samples + p);
                _mm_storeu_ps(samples + p, _mm_and_ps(_mm_mul_ps(v, g), keep));
            }
        }
        begin = end;
    }
}

// Without SSE4's blend: a selection is (mask and b) or (not mask and a).
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a));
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
