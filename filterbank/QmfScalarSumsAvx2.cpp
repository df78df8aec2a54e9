// AVX2+FMA QMF synthesis with exactly the scalar form's values, for the blocks whose ring side
// wraps (every form runs the scalar filter there). The scalar form sums each pair's products
// in double precision, slot by slot of the circular history against the rotated prototype;
// here four consecutive pairs run side by side in the lanes of double-precision vectors, each
// lane with the history as it stands after its own pair (lane l sees pairs k .. k + l written)
// and its own rotation of the prototype (gathered). A product of two single-precision values
// is exact in double precision, so a fused multiply-add rounds once where the scalar form's
// multiply and add do, and every sum comes out the same; the history and its position too.
#include "filterbank/Avx2Kernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "filterbank/QmfNode.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;  // pairs side by side
constexpr int32_t kMaxHalfTaps = kMaxQmfTaps / 2;

}  // namespace

void QmfScalarSumsAvx2(const float* coefficients, float* history, int32_t* historyPos,
                       int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                       float* output) {
    const int32_t half = tapCount / 2;
    if (half < kLanes || half > kMaxHalfTaps) {  // four pairs must go to four slots
        QmfSynthesizeScalar(coefficients, history, historyPos, tapCount, low, high, pairCount,
                            output);
        return;
    }
    int32_t pos = *historyPos;
    int32_t k = 0;
    for (; k + kLanes <= pairCount; k += kLanes) {
        // The four pairs (low - high, low + high), the slot each goes to and the position
        // after it.
        float first[kLanes];
        float second[kLanes];
        int32_t slot[kLanes];
        int32_t after[kLanes];
        int32_t p = pos;
        for (int32_t l = 0; l < kLanes; ++l) {
            first[l] = low[k + l] - high[k + l];
            second[l] = low[k + l] + high[k + l];
            slot[l] = p;
            p += 2;
            if (p == tapCount) p = 0;
            after[l] = p;
        }
        // Lane l of slot j: the history after pair k + l.
        alignas(16) float firsts[kMaxHalfTaps][kLanes];
        alignas(16) float seconds[kMaxHalfTaps][kLanes];
        for (int32_t j = 0; j < half; ++j) {
            _mm_store_ps(firsts[j], _mm_set1_ps(history[2 * j]));
            _mm_store_ps(seconds[j], _mm_set1_ps(history[2 * j + 1]));
        }
        for (int32_t m = 0; m < kLanes; ++m) {
            for (int32_t l = m; l < kLanes; ++l) {
                firsts[slot[m] / 2][l] = first[m];
                seconds[slot[m] / 2][l] = second[m];
            }
        }
        // Lane l's prototype rotation starts at tapCount - after[l], as the scalar form's.
        __m128i index = _mm_setr_epi32(tapCount - after[0], tapCount - after[1],
                                       tapCount - after[2], tapCount - after[3]);
        const __m128i one = _mm_set1_epi32(1);
        const __m128i two = _mm_set1_epi32(2);
        __m256d e = _mm256_setzero_pd();
        __m256d o = _mm256_setzero_pd();
        for (int32_t j = 0; j < half; ++j) {
            const __m256d ce = _mm256_cvtps_pd(_mm_i32gather_ps(coefficients, index, 4));
            const __m256d co =
                _mm256_cvtps_pd(_mm_i32gather_ps(coefficients, _mm_add_epi32(index, one), 4));
            e = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_load_ps(firsts[j])), ce, e);
            o = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_load_ps(seconds[j])), co, o);
            index = _mm_add_epi32(index, two);
        }
        // Output 2m is O[m], output 2m + 1 is E[m], each rounded to single precision.
        const __m128 os = _mm256_cvtpd_ps(o);
        const __m128 es = _mm256_cvtpd_ps(e);
        _mm_storeu_ps(output + 2 * k, _mm_unpacklo_ps(os, es));
        _mm_storeu_ps(output + 2 * k + kLanes, _mm_unpackhi_ps(os, es));
        for (int32_t l = 0; l < kLanes; ++l) {
            history[slot[l]] = first[l];
            history[slot[l] + 1] = second[l];
        }
        pos = after[kLanes - 1];
    }
    *historyPos = pos;
    // Fewer than four left: the scalar form itself.
    if (k < pairCount) {
        QmfSynthesizeScalar(coefficients, history, historyPos, tapCount, low + k, high + k,
                            pairCount - k, output + 2 * k);
    }
}

}  // namespace pelvar

#endif
