// AVX2+FMA twins of the QMF block kernels. The scalar and SSE forms filter pair after pair
// against the rotating circular history, one horizontal sum per pair. Here the history is
// first laid out straight, as two streams: the first values of the pairs (the even history
// slots) and the second values (the odd slots), oldest first, followed by the block's new
// pairs. With h the prototype and half = T / 2, the sums after pair m are then the polyphase
// filters
//     E[m] = sum_i h[2i] * first[m + 1 + i],   O[m] = sum_i h[2i + 1] * second[m + 1 + i],
// i = 0 .. half - 1, which are the same products as the scalar form's (oldest value meets
// h[0], newest h[T - 1]) summed in another order. Eight consecutive pairs share each
// coefficient, so one broadcast coefficient and one unaligned load of eight stream values
// make eight products per fused multiply-add. Afterwards the newest pairs go back into the
// circular history at the slots the scalar form would have used.
#include "filterbank/Avx2Kernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr int32_t kMaxHalfTaps = 32;
constexpr int32_t kLanes = 8;
constexpr int32_t kStreamLength = kMaxHalfTaps + kMaxAvx2QmfPairs + 2 * kLanes;

struct Streams {
    alignas(32) float first[kStreamLength];
    alignas(32) float second[kStreamLength];
};

// x0..x15 into x0 x2 .. x14 (first) and x1 x3 .. x15 (second).
inline void Deinterleave(const float* x, float* first, float* second) {
    const __m256 a = _mm256_loadu_ps(x);
    const __m256 b = _mm256_loadu_ps(x + kLanes);
    const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const int order = _MM_SHUFFLE(3, 1, 2, 0);
    _mm256_storeu_ps(first, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), order)));
    _mm256_storeu_ps(second, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), order)));
}

// The inverse: f0 s0 f1 s1 .. f7 s7 into x[0..15].
inline void Interleave(const float* first, const float* second, float* x) {
    const __m256 f = _mm256_loadu_ps(first);
    const __m256 s = _mm256_loadu_ps(second);
    const __m256 low = _mm256_unpacklo_ps(f, s);
    const __m256 high = _mm256_unpackhi_ps(f, s);
    _mm256_storeu_ps(x, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(x + kLanes, _mm256_permute2f128_ps(low, high, 0x31));
}

// The half stored pairs, oldest first: the oldest sits at the next slot to be written, so the
// history written out twice in a row holds them straight from that slot on.
void LoadHistory(const float* history, int32_t pos, int32_t tapCount, Streams& streams) {
    float doubled[2 * kMaxHalfTaps * 2];
    for (int32_t i = 0; i < tapCount; i += kLanes) {
        const __m256 v = _mm256_loadu_ps(history + i);
        _mm256_storeu_ps(doubled + i, v);
        _mm256_storeu_ps(doubled + tapCount + i, v);
    }
    const int32_t half = tapCount / 2;
    for (int32_t j = 0; j < half; j += kLanes) {
        Deinterleave(doubled + pos + 2 * j, streams.first + j, streams.second + j);
    }
}

// Pair m of the block goes where the m-th scalar FilterPair call would have stored it: the
// last half pairs fill the circular history from the slot of the first of them on.
void StoreHistory(float* history, int32_t* historyPos, int32_t tapCount, const Streams& streams,
                  int32_t pairCount) {
    const int32_t half = tapCount / 2;
    const int32_t pos = *historyPos;
    *historyPos = (pos + 2 * pairCount) % tapCount;
    if (pairCount < half) {
        int32_t slot = pos;
        for (int32_t m = 0; m < pairCount; ++m) {
            history[slot] = streams.first[half + m];
            history[slot + 1] = streams.second[half + m];
            slot += 2;
            if (slot == tapCount) slot = 0;
        }
        return;
    }
    float straight[2 * kMaxHalfTaps];
    for (int32_t j = 0; j < half; j += kLanes) {
        Interleave(streams.first + pairCount + j, streams.second + pairCount + j, straight + 2 * j);
    }
    const int32_t start = *historyPos;  // the slot of pair pairCount - half
    for (int32_t i = 0; i < tapCount - start; ++i) history[start + i] = straight[i];
    for (int32_t i = tapCount - start; i < tapCount; ++i)
        history[i - (tapCount - start)] = straight[i];
}

// E and O for the pairs from m on, eight per vector; `combine(m, e, o)` stores them. Four
// groups of eight per step share each pair of broadcast coefficients and keep eight
// independent accumulation chains in flight; blocks of 16 pairs (the smallest nodes) take
// two groups.
template <typename Combine>
void PolyphaseSums(const float* h, int32_t half, const Streams& streams, int32_t pairCount,
                   Combine combine) {
    int32_t m = 0;
    for (; m + 4 * kLanes <= pairCount; m += 4 * kLanes) {
        const float* f = streams.first + m + 1;
        const float* s = streams.second + m + 1;
        __m256 e0 = _mm256_setzero_ps();
        __m256 e1 = _mm256_setzero_ps();
        __m256 e2 = _mm256_setzero_ps();
        __m256 e3 = _mm256_setzero_ps();
        __m256 o0 = _mm256_setzero_ps();
        __m256 o1 = _mm256_setzero_ps();
        __m256 o2 = _mm256_setzero_ps();
        __m256 o3 = _mm256_setzero_ps();
        for (int32_t i = 0; i < half; ++i) {
            const __m256 he = _mm256_broadcast_ss(h + 2 * i);
            const __m256 ho = _mm256_broadcast_ss(h + 2 * i + 1);
            e0 = _mm256_fmadd_ps(he, _mm256_loadu_ps(f + i), e0);
            e1 = _mm256_fmadd_ps(he, _mm256_loadu_ps(f + i + kLanes), e1);
            e2 = _mm256_fmadd_ps(he, _mm256_loadu_ps(f + i + 2 * kLanes), e2);
            e3 = _mm256_fmadd_ps(he, _mm256_loadu_ps(f + i + 3 * kLanes), e3);
            o0 = _mm256_fmadd_ps(ho, _mm256_loadu_ps(s + i), o0);
            o1 = _mm256_fmadd_ps(ho, _mm256_loadu_ps(s + i + kLanes), o1);
            o2 = _mm256_fmadd_ps(ho, _mm256_loadu_ps(s + i + 2 * kLanes), o2);
            o3 = _mm256_fmadd_ps(ho, _mm256_loadu_ps(s + i + 3 * kLanes), o3);
        }
        combine(m, e0, o0);
        combine(m + kLanes, e1, o1);
        combine(m + 2 * kLanes, e2, o2);
        combine(m + 3 * kLanes, e3, o3);
    }
    for (; m + 2 * kLanes <= pairCount; m += 2 * kLanes) {
        const float* f = streams.first + m + 1;
        const float* s = streams.second + m + 1;
        __m256 e0 = _mm256_setzero_ps();
        __m256 e1 = _mm256_setzero_ps();
        __m256 o0 = _mm256_setzero_ps();
        __m256 o1 = _mm256_setzero_ps();
        for (int32_t i = 0; i < half; ++i) {
            const __m256 he = _mm256_broadcast_ss(h + 2 * i);
            const __m256 ho = _mm256_broadcast_ss(h + 2 * i + 1);
            e0 = _mm256_fmadd_ps(he, _mm256_loadu_ps(f + i), e0);
            e1 = _mm256_fmadd_ps(he, _mm256_loadu_ps(f + i + kLanes), e1);
            o0 = _mm256_fmadd_ps(ho, _mm256_loadu_ps(s + i), o0);
            o1 = _mm256_fmadd_ps(ho, _mm256_loadu_ps(s + i + kLanes), o1);
        }
        combine(m, e0, o0);
        combine(m + kLanes, e1, o1);
    }
    for (; m + kLanes <= pairCount; m += kLanes) {
        const float* f = streams.first + m + 1;
        const float* s = streams.second + m + 1;
        __m256 e = _mm256_setzero_ps();
        __m256 o = _mm256_setzero_ps();
        for (int32_t i = 0; i < half; ++i) {
            e = _mm256_fmadd_ps(_mm256_broadcast_ss(h + 2 * i), _mm256_loadu_ps(f + i), e);
            o = _mm256_fmadd_ps(_mm256_broadcast_ss(h + 2 * i + 1), _mm256_loadu_ps(s + i), o);
        }
        combine(m, e, o);
    }
    // A tail shorter than a vector (never in the tree, whose blocks hold 16 or more pairs):
    // the same sums lane by lane, through a vector so that one combine serves all.
    if (m < pairCount) {
        alignas(32) float e[kLanes] = {};
        alignas(32) float o[kLanes] = {};
        for (int32_t j = 0; m + j < pairCount; ++j) {
            for (int32_t i = 0; i < half; ++i) {
                e[j] += h[2 * i] * streams.first[m + j + 1 + i];
                o[j] += h[2 * i + 1] * streams.second[m + j + 1 + i];
            }
        }
        combine(m, _mm256_load_ps(e), _mm256_load_ps(o), pairCount - m);
    }
}

}  // namespace

void QmfAnalyzeAvx2(const float* coefficients, float* history, int32_t* historyPos,
                    int32_t tapCount, const float* input, int32_t pairCount, float* low,
                    float* high) {
    if (pairCount > kMaxAvx2QmfPairs) {
        QmfAnalyzeSse(coefficients, history, historyPos, tapCount, input, pairCount, low, high);
        return;
    }
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, *historyPos, tapCount, streams);
    int32_t m = 0;
    for (; m + kLanes <= pairCount; m += kLanes) {
        Deinterleave(input + 2 * m, streams.first + half + m, streams.second + half + m);
    }
    for (; m < pairCount; ++m) {
        streams.first[half + m] = input[2 * m];
        streams.second[half + m] = input[2 * m + 1];
    }
    PolyphaseSums(coefficients, half, streams, pairCount,
                  [low, high](int32_t at, __m256 e, __m256 o, int32_t count = kLanes) {
                      const __m256 sum = _mm256_add_ps(e, o);
                      const __m256 difference = _mm256_sub_ps(e, o);
                      if (count == kLanes) {
                          _mm256_storeu_ps(low + at, sum);
                          _mm256_storeu_ps(high + at, difference);
                          return;
                      }
                      alignas(32) float sums[kLanes];
                      alignas(32) float differences[kLanes];
                      _mm256_store_ps(sums, sum);
                      _mm256_store_ps(differences, difference);
                      for (int32_t j = 0; j < count; ++j) {
                          low[at + j] = sums[j];
                          high[at + j] = differences[j];
                      }
                  });
    StoreHistory(history, historyPos, tapCount, streams, pairCount);
}

void QmfSynthesizeAvx2(const float* coefficients, float* history, int32_t* historyPos,
                       int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                       float* output) {
    if (pairCount > kMaxAvx2QmfPairs) {
        QmfSynthesizeSse(coefficients, history, historyPos, tapCount, low, high, pairCount, output);
        return;
    }
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, *historyPos, tapCount, streams);
    int32_t m = 0;
    for (; m + kLanes <= pairCount; m += kLanes) {
        const __m256 a = _mm256_loadu_ps(low + m);
        const __m256 b = _mm256_loadu_ps(high + m);
        _mm256_storeu_ps(streams.first + half + m, _mm256_sub_ps(a, b));
        _mm256_storeu_ps(streams.second + half + m, _mm256_add_ps(a, b));
    }
    for (; m < pairCount; ++m) {
        streams.first[half + m] = low[m] - high[m];
        streams.second[half + m] = low[m] + high[m];
    }
    PolyphaseSums(coefficients, half, streams, pairCount,
                  [output](int32_t at, __m256 e, __m256 o, int32_t count = kLanes) {
                      // Output 2m is O[m], output 2m + 1 is E[m].
                      const __m256 lowPairs = _mm256_unpacklo_ps(o, e);
                      const __m256 highPairs = _mm256_unpackhi_ps(o, e);
                      const __m256 first = _mm256_permute2f128_ps(lowPairs, highPairs, 0x20);
                      const __m256 second = _mm256_permute2f128_ps(lowPairs, highPairs, 0x31);
                      if (count == kLanes) {
                          _mm256_storeu_ps(output + 2 * at, first);
                          _mm256_storeu_ps(output + 2 * at + kLanes, second);
                          return;
                      }
                      alignas(32) float interleaved[2 * kLanes];
                      _mm256_store_ps(interleaved, first);
                      _mm256_store_ps(interleaved + kLanes, second);
                      for (int32_t j = 0; j < 2 * count; ++j) output[2 * at + j] = interleaved[j];
                  });
    StoreHistory(history, historyPos, tapCount, streams, pairCount);
}

}  // namespace pelvar

#endif
