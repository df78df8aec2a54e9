// SSE twins of the QMF filter pairs: the T products of a pair accumulate in four lanes (lane j
// takes the products with index = j mod 4), so E = lane 0 + lane 2 and O = lane 1 + lane 3.
// Pair after pair; the history and its position end up exactly as after the same number
// of scalar FilterPair calls.
#include "filterbank/SseKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

namespace pelvar {

namespace {

// Stores one pair into the history, advances the position and returns the even (E) and odd
// (O) sums in lanes 0 and 1.
inline __m128 FilterStepSse(const float* coefficients, float* history, int32_t* historyPos,
                            int32_t tapCount, float first, float second) {
    int32_t pos = *historyPos;
    history[pos] = first;
    history[pos + 1] = second;
    pos += 2;
    if (pos == tapCount) pos = 0;
    *historyPos = pos;
    const float* c = coefficients + tapCount - pos;
    __m128 lanes = _mm_setzero_ps();
    for (int32_t i = 0; i < tapCount; i += 4) {
        lanes = _mm_add_ps(lanes, _mm_mul_ps(_mm_load_ps(history + i), _mm_loadu_ps(c + i)));
    }
    return _mm_add_ps(lanes, _mm_movehl_ps(lanes, lanes));
}

inline float Lane0(__m128 v) {
    return _mm_cvtss_f32(v);
}
inline float Lane1(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

}  // namespace

void QmfAnalyzeSse(const float* coefficients, float* history, int32_t* historyPos, int32_t tapCount,
                   const float* input, int32_t pairCount, float* low, float* high) {
    for (int32_t j = 0; j < pairCount; ++j) {
        const __m128 sums = FilterStepSse(coefficients, history, historyPos, tapCount, input[2 * j],
                                          input[2 * j + 1]);
        const float e = Lane0(sums);
        const float o = Lane1(sums);
        low[j] = e + o;
        high[j] = e - o;
    }
}

void QmfSynthesizeSse(const float* coefficients, float* history, int32_t* historyPos,
                      int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                      float* output) {
    for (int32_t j = 0; j < pairCount; ++j) {
        const float a = low[j];
        const float b = high[j];
        const __m128 sums =
            FilterStepSse(coefficients, history, historyPos, tapCount, a - b, a + b);
        output[2 * j] = Lane1(sums);
        output[2 * j + 1] = Lane0(sums);
    }
}

}  // namespace pelvar

#endif
