// Polyphase SSE forms of the QMF block kernels. QmfNodeSse.cpp filters pair after pair against
// the rotating history, each pair ending in a horizontal sum and reading two vectors per
// product. Here, as in the AVX2+FMA form (QmfNodeAvx2.cpp), the history is first laid out
// straight as two streams, the first and the second values of the pairs, oldest first and
// followed by the block's new pairs; then with half = T / 2
//     E[m] = sum_i h[2i] * first[m + 1 + i],   O[m] = sum_i h[2i + 1] * second[m + 1 + i],
// four consecutive pairs per vector sharing one broadcast coefficient, so that each product of
// four takes one load, one multiply and one add, and no horizontal sum is left. The sums are
// the scalar form's products in another order (in single precision, as the SSE form always
// summed). SSE1 only, as every SSE kernel.
#include "filterbank/SseKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include "filterbank/KeepInRegister.h"
#include "filterbank/QmfNode.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;
constexpr int32_t kGroups = 4;  // vectors of pairs per step: eight sums in flight
constexpr int32_t kMaxHalfTaps = kMaxQmfTaps / 2;
constexpr int32_t kStreamLength = kMaxHalfTaps + kMaxPolyphaseSsePairs + kLanes;

struct Streams {
    alignas(16) float first[kStreamLength];
    alignas(16) float second[kStreamLength];
};

// The stored pairs, oldest first: the oldest sits at the next slot to be written. Inside the
// tree every block is a whole number of histories long, so the position stays 0 and the
// history is already straight: four pairs per step apart.
inline void LoadHistory(const float* history, int32_t pos, int32_t tapCount, Streams& streams) {
    const int32_t half = tapCount / 2;
    if (pos == 0) {
#pragma GCC unroll 8
        for (int32_t j = 0; j < half; j += kLanes) {
            const __m128 a = _mm_load_ps(history + 2 * j);
            const __m128 b = _mm_load_ps(history + 2 * j + kLanes);
            _mm_store_ps(streams.first + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_store_ps(streams.second + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
        return;
    }
    for (int32_t j = 0; j < half; ++j) {
        streams.first[j] = history[pos];
        streams.second[j] = history[pos + 1];
        pos += 2;
        if (pos == tapCount) pos = 0;
    }
}

// Afterwards the history holds the newest half pairs, the oldest of them at the new position:
// where the same number of scalar FilterPair calls would have left every value.
inline void StoreHistory(float* history, int32_t* historyPos, int32_t tapCount,
                         const Streams& streams, int32_t pairCount) {
    const int32_t half = tapCount / 2;
    int32_t pos = (*historyPos + 2 * pairCount) % tapCount;
    *historyPos = pos;
    if (pos == 0 && pairCount % kLanes == 0) {
#pragma GCC unroll 8
        for (int32_t j = 0; j < half; j += kLanes) {
            const __m128 f = _mm_load_ps(streams.first + pairCount + j);
            const __m128 s = _mm_load_ps(streams.second + pairCount + j);
            _mm_store_ps(history + 2 * j, _mm_unpacklo_ps(f, s));
            _mm_store_ps(history + 2 * j + kLanes, _mm_unpackhi_ps(f, s));
        }
        return;
    }
    for (int32_t j = 0; j < half; ++j) {
        history[pos] = streams.first[pairCount + j];
        history[pos + 1] = streams.second[pairCount + j];
        pos += 2;
        if (pos == tapCount) pos = 0;
    }
}

// acc[g] = sum over i of h[2i] * x[i + 4g], i ascending from zero, for a fixed number of taps:
// one broadcast coefficient feeds every group. Unrolled by four taps only: unrolled whole,
// GCC hoists every broadcast to the top of the pass and spills them.
template <int32_t kHalf, int32_t kGroupCount>
inline void StreamSums(const float* h, const float* x, __m128* acc) {
    KeepInRegister(h);
    for (int32_t g = 0; g < kGroupCount; ++g) acc[g] = _mm_setzero_ps();
#pragma GCC unroll 4
    for (int32_t i = 0; i < kHalf; ++i) {
        const __m128 c = _mm_load1_ps(h + 2 * i);
        for (int32_t g = 0; g < kGroupCount; ++g) {
            acc[g] = _mm_add_ps(acc[g], _mm_mul_ps(c, _mm_loadu_ps(x + i + g * kLanes)));
        }
    }
}

// E and O of pairs m .. m + kLanes * groups - 1 into e[] and o[], both streams at once.
template <int32_t kGroupCount>
inline void Sums(const float* h, int32_t half, const Streams& streams, int32_t m, __m128* e,
                 __m128* o) {
    for (int32_t g = 0; g < kGroupCount; ++g) {
        e[g] = _mm_setzero_ps();
        o[g] = _mm_setzero_ps();
    }
    const float* f = streams.first + m + 1;
    const float* s = streams.second + m + 1;
    for (int32_t i = 0; i < half; ++i) {
        const __m128 he = _mm_load1_ps(h + 2 * i);
        const __m128 ho = _mm_load1_ps(h + 2 * i + 1);
        for (int32_t g = 0; g < kGroupCount; ++g) {
            e[g] = _mm_add_ps(e[g], _mm_mul_ps(he, _mm_loadu_ps(f + i + g * kLanes)));
            o[g] = _mm_add_ps(o[g], _mm_mul_ps(ho, _mm_loadu_ps(s + i + g * kLanes)));
        }
    }
}

// The most groups of four pairs one pass keeps in registers.
constexpr int32_t kWideGroups = 8;

// Every pair's E and O, handed to combine(m, e, o, count) four pairs at a time; the last call
// may cover fewer than four pairs, whose other lanes summed the streams' zero padding. Each
// sum is the same chain over i ascending from zero whatever the blocking: runs of 32 pairs
// go one stream at a time, eight vectors per broadcast coefficient with the taps unrolled
// (the E sums wait in `pending` for their O sums); the rest both streams together.
template <typename Combine>
void PolyphaseSums(const float* h, int32_t half, const Streams& streams, int32_t pairCount,
                   Combine combine) {
    int32_t m = 0;
    const bool unrolled = half == kLongQmfTaps / 2 || half == kShortQmfTaps / 2;
    for (; unrolled && m + kWideGroups * kLanes <= pairCount; m += kWideGroups * kLanes) {
        alignas(16) float pending[kWideGroups * kLanes];
        __m128 acc[kWideGroups];
        const float* f = streams.first + m + 1;
        const float* s = streams.second + m + 1;
        if (half == kLongQmfTaps / 2) {
            StreamSums<kLongQmfTaps / 2, kWideGroups>(h, f, acc);
        } else {
            StreamSums<kShortQmfTaps / 2, kWideGroups>(h, f, acc);
        }
        for (int32_t g = 0; g < kWideGroups; ++g) _mm_store_ps(pending + g * kLanes, acc[g]);
        if (half == kLongQmfTaps / 2) {
            StreamSums<kLongQmfTaps / 2, kWideGroups>(h + 1, s, acc);
        } else {
            StreamSums<kShortQmfTaps / 2, kWideGroups>(h + 1, s, acc);
        }
        for (int32_t g = 0; g < kWideGroups; ++g) {
            combine(m + g * kLanes, _mm_load_ps(pending + g * kLanes), acc[g], kLanes);
        }
    }
    __m128 e[kGroups];
    __m128 o[kGroups];
    for (; m + kGroups * kLanes <= pairCount; m += kGroups * kLanes) {
        Sums<kGroups>(h, half, streams, m, e, o);
        for (int32_t g = 0; g < kGroups; ++g) combine(m + g * kLanes, e[g], o[g], kLanes);
    }
    for (; m < pairCount; m += kLanes) {
        Sums<1>(h, half, streams, m, e, o);
        combine(m, e[0], o[0], pairCount - m < kLanes ? pairCount - m : kLanes);
    }
}

// The first `count` lanes of v to out.
inline void StoreLanes(float* out, __m128 v, int32_t count) {
    if (count == kLanes) {
        _mm_storeu_ps(out, v);
        return;
    }
    alignas(16) float lanes[kLanes];
    _mm_store_ps(lanes, v);
    for (int32_t j = 0; j < count; ++j) out[j] = lanes[j];
}

// One block: the history and the block's new pairs (`stage(streams, half)` writes these from
// index half on) as streams, the sums, the history back.
template <typename Stage, typename Combine>
void FilterBlock(const float* coefficients, float* history, int32_t* historyPos, int32_t tapCount,
                 int32_t pairCount, Stage stage, Combine combine) {
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, *historyPos, tapCount, streams);
    stage(streams.first + half, streams.second + half);
    for (int32_t j = 0; j < kLanes; ++j) {
        streams.first[half + pairCount + j] = 0.0f;
        streams.second[half + pairCount + j] = 0.0f;
    }
    PolyphaseSums(coefficients, half, streams, pairCount, combine);
    StoreHistory(history, historyPos, tapCount, streams, pairCount);
}

}  // namespace

void QmfAnalyzePolyphaseSse(const float* coefficients, float* history, int32_t* historyPos,
                            int32_t tapCount, const float* input, int32_t pairCount, float* low,
                            float* high) {
    if (pairCount > kMaxPolyphaseSsePairs) {
        QmfAnalyzeSse(coefficients, history, historyPos, tapCount, input, pairCount, low, high);
        return;
    }
    const auto stage = [input, pairCount](float* first, float* second) {
        int32_t m = 0;
        for (; m + kLanes <= pairCount; m += kLanes) {
            const __m128 a = _mm_loadu_ps(input + 2 * m);
            const __m128 b = _mm_loadu_ps(input + 2 * m + kLanes);
            _mm_storeu_ps(first + m, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(second + m, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
        for (; m < pairCount; ++m) {
            first[m] = input[2 * m];
            second[m] = input[2 * m + 1];
        }
    };
    const auto combine = [low, high](int32_t at, __m128 e, __m128 o, int32_t count) {
        StoreLanes(low + at, _mm_add_ps(e, o), count);
        StoreLanes(high + at, _mm_sub_ps(e, o), count);
    };
    FilterBlock(coefficients, history, historyPos, tapCount, pairCount, stage, combine);
}

void QmfSynthesizePolyphaseSse(const float* coefficients, float* history, int32_t* historyPos,
                               int32_t tapCount, const float* low, const float* high,
                               int32_t pairCount, float* output) {
    if (pairCount > kMaxPolyphaseSsePairs) {
        QmfSynthesizeSse(coefficients, history, historyPos, tapCount, low, high, pairCount, output);
        return;
    }
    // The filter runs on the pairs (low - high, low + high).
    const auto stage = [low, high, pairCount](float* first, float* second) {
        int32_t m = 0;
        for (; m + kLanes <= pairCount; m += kLanes) {
            const __m128 a = _mm_loadu_ps(low + m);
            const __m128 b = _mm_loadu_ps(high + m);
            _mm_storeu_ps(first + m, _mm_sub_ps(a, b));
            _mm_storeu_ps(second + m, _mm_add_ps(a, b));
        }
        for (; m < pairCount; ++m) {
            first[m] = low[m] - high[m];
            second[m] = low[m] + high[m];
        }
    };
    // Output 2m is O[m], output 2m + 1 is E[m].
    const auto combine = [output](int32_t at, __m128 e, __m128 o, int32_t count) {
        float* out = output + 2 * at;
        StoreLanes(out, _mm_unpacklo_ps(o, e), count >= 2 ? kLanes : 2 * count);
        if (count > 2) StoreLanes(out + kLanes, _mm_unpackhi_ps(o, e), 2 * (count - 2));
    };
    FilterBlock(coefficients, history, historyPos, tapCount, pairCount, stage, combine);
}

}  // namespace pelvar

#endif
