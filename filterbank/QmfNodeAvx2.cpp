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
// make eight products per fused multiply-add; each load comes from one of two copies of its
// stream, the one where it does not cross a cache line. Afterwards the newest pairs go back
// into the circular history at the slots the scalar form would have used.
#include "filterbank/Avx2Kernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "filterbank/KeepInRegister.h"
#include "filterbank/QmfNode.h"
#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr int32_t kMaxHalfTaps = kMaxQmfTaps / 2;
constexpr int32_t kLanes = 8;
constexpr int32_t kStreamLength = kMaxHalfTaps + kMaxAvx2QmfPairs + 2 * kLanes;

constexpr int32_t kLineFloats = 16;  // a 64-byte cache line

// The two streams, each at the start of a cache line and again half a line further on
// (`firstOffset`, `secondOffset`, from index kLanes). A load of eight values that would cross
// a line in one copy lies inside a line in the other, so the passes take every load from the
// copy where it does not cross: unaligned loads across a line take two of the load ports'
// slots, and the passes, eight loads per eight fused multiply-adds, wait on those ports.
struct Streams {
    alignas(64) float first[kStreamLength];
    alignas(64) float second[kStreamLength];
    alignas(64) float firstOffset[kLanes + kStreamLength];
    alignas(64) float secondOffset[kLanes + kStreamLength];
};

// Eight values of each stream from index k on, into both copies.
inline void Put(Streams& streams, int32_t k, __m256 first, __m256 second) {
    _mm256_storeu_ps(streams.first + k, first);
    _mm256_storeu_ps(streams.second + k, second);
    _mm256_storeu_ps(streams.firstOffset + kLanes + k, first);
    _mm256_storeu_ps(streams.secondOffset + kLanes + k, second);
}

inline void PutValues(Streams& streams, int32_t k, float first, float second) {
    streams.first[k] = first;
    streams.second[k] = second;
    streams.firstOffset[kLanes + k] = first;
    streams.secondOffset[kLanes + k] = second;
}

// x0..x15 into x0 x2 .. x14 (first) and x1 x3 .. x15 (second).
inline void Deinterleave(const float* x, Streams& streams, int32_t k) {
    const __m256 a = _mm256_loadu_ps(x);
    const __m256 b = _mm256_loadu_ps(x + kLanes);
    const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const int order = _MM_SHUFFLE(3, 1, 2, 0);
    Put(streams, k, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), order)),
        _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), order)));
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

// The half stored pairs, oldest first, from any position: the oldest sits at the next slot
// to be written, so the history written out twice in a row holds them straight from that slot
// on. Apart from the common case below, so that the common case has no stack frame.
__attribute__((noinline)) void LoadRotatedHistory(const float* history, int32_t pos,
                                                  int32_t tapCount, Streams& streams) {
    float doubled[2 * kMaxHalfTaps * 2];
    for (int32_t i = 0; i < tapCount; i += kLanes) {
        const __m256 v = _mm256_loadu_ps(history + i);
        _mm256_storeu_ps(doubled + i, v);
        _mm256_storeu_ps(doubled + tapCount + i, v);
    }
    for (int32_t j = 0; j < tapCount / 2; j += kLanes) {
        Deinterleave(doubled + pos + 2 * j, streams, j);
    }
}

// Inside the tree every block is a whole number of histories long, so the position stays 0
// and the history is already straight.
inline void LoadHistory(const float* history, int32_t pos, int32_t tapCount, Streams& streams) {
    if (pos != 0) {
        LoadRotatedHistory(history, pos, tapCount, streams);
        return;
    }
    for (int32_t j = 0; j < tapCount / 2; j += kLanes) {
        Deinterleave(history + 2 * j, streams, j);
    }
}

// Pair m of the block goes where the m-th scalar FilterPair call would have stored it: the
// last half pairs fill the circular history from the slot of the first of them on (`start`,
// the new position), or fewer pairs the slots from the old position `pos` on.
__attribute__((noinline)) void StoreRotatedHistory(float* history, int32_t pos, int32_t start,
                                                   int32_t tapCount, const Streams& streams,
                                                   int32_t pairCount) {
    const int32_t half = tapCount / 2;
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
    // The straight run twice in a row: the history is the window of it that starts where
    // slot 0 falls.
    float straight[2 * 2 * kMaxHalfTaps];
    for (int32_t j = 0; j < half; j += kLanes) {
        Interleave(streams.first + pairCount + j, streams.second + pairCount + j, straight + 2 * j);
        Interleave(streams.first + pairCount + j, streams.second + pairCount + j,
                   straight + tapCount + 2 * j);
    }
    for (int32_t i = 0; i < tapCount; i += kLanes) {
        _mm256_storeu_ps(history + i, _mm256_loadu_ps(straight + tapCount - start + i));
    }
}

inline void StoreHistory(float* history, int32_t* historyPos, int32_t tapCount,
                         const Streams& streams, int32_t pairCount) {
    const int32_t half = tapCount / 2;
    const int32_t pos = *historyPos;
    const int32_t start = (pos + 2 * pairCount) % tapCount;
    *historyPos = start;
    if (pairCount < half || start != 0) {
        StoreRotatedHistory(history, pos, start, tapCount, streams, pairCount);
        return;
    }
    for (int32_t j = 0; j < half; j += kLanes) {
        Interleave(streams.first + pairCount + j, streams.second + pairCount + j, history + 2 * j);
    }
}

// One stream's two copies (Streams).
struct LineCopies {
    const float* straight;
    const float* offset;  // at the stream's index 0
};

inline LineCopies FirstCopies(const Streams& streams) {
    return {streams.first, streams.firstOffset + kLanes};
}

inline LineCopies SecondCopies(const Streams& streams) {
    return {streams.second, streams.secondOffset + kLanes};
}

// The eight values from index `at` of the copies' stream, from the copy where they stay inside
// a line; `at` is known at compile time in the unrolled passes and `base` is a multiple of a
// line, so the choice costs nothing.
inline __m256 LoadInsideLine(const LineCopies& copies, int32_t base, int32_t at) {
    const bool crosses = at % kLineFloats > kLineFloats - kLanes;
    return _mm256_loadu_ps((crosses ? copies.offset : copies.straight) + base + at);
}

// acc[g] = sum over i of h[2i] * x[m + 1 + i + 8g], i ascending, for a fixed number of taps
// and m a multiple of a line: one broadcast coefficient feeds every group.
template <int32_t kHalf, int32_t kGroups>
inline void StreamSums(const float* h, const LineCopies& copies, int32_t m, __m256* acc) {
    KeepInRegister(h);
    for (int32_t g = 0; g < kGroups; ++g) acc[g] = _mm256_setzero_ps();
#pragma GCC unroll 32
    for (int32_t i = 0; i < kHalf; ++i) {
        const __m256 c = _mm256_broadcast_ss(h + 2 * i);
        for (int32_t g = 0; g < kGroups; ++g) {
            acc[g] = _mm256_fmadd_ps(c, LoadInsideLine(copies, m, 1 + i + g * kLanes), acc[g]);
        }
    }
}

// Both streams at once, for blocks too short to fill the registers from one stream; m a
// multiple of a line.
template <int32_t kHalf, int32_t kGroups>
inline void PairedSums(const float* h, const LineCopies& first, const LineCopies& second, int32_t m,
                       __m256* e, __m256* o) {
    KeepInRegister(h);
    for (int32_t g = 0; g < kGroups; ++g) {
        e[g] = _mm256_setzero_ps();
        o[g] = _mm256_setzero_ps();
    }
#pragma GCC unroll 32
    for (int32_t i = 0; i < kHalf; ++i) {
        const __m256 he = _mm256_broadcast_ss(h + 2 * i);
        const __m256 ho = _mm256_broadcast_ss(h + 2 * i + 1);
        for (int32_t g = 0; g < kGroups; ++g) {
            const int32_t at = 1 + i + g * kLanes;
            e[g] = _mm256_fmadd_ps(he, LoadInsideLine(first, m, at), e[g]);
            o[g] = _mm256_fmadd_ps(ho, LoadInsideLine(second, m, at), o[g]);
        }
    }
}

// One group of pairs, m any multiple of eight (never in the tree).
template <int32_t kHalf>
inline void GroupSums(const float* h, const float* f, const float* s, __m256* e, __m256* o) {
    KeepInRegister(h);
    *e = _mm256_setzero_ps();
    *o = _mm256_setzero_ps();
#pragma GCC unroll 32
    for (int32_t i = 0; i < kHalf; ++i) {
        *e = _mm256_fmadd_ps(_mm256_broadcast_ss(h + 2 * i), _mm256_loadu_ps(f + i), *e);
        *o = _mm256_fmadd_ps(_mm256_broadcast_ss(h + 2 * i + 1), _mm256_loadu_ps(s + i), *o);
    }
}

// A tail shorter than a vector (never in the tree, whose blocks hold 16 or more pairs): the
// same sums lane by lane, through a vector so that one combine serves all.
template <typename Combine>
void SumTail(const float* h, int32_t half, const Streams& streams, int32_t m, int32_t pairCount,
             Combine combine) {
    if (m >= pairCount) return;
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

// The most groups of eight pairs one pass keeps in registers.
constexpr int32_t kWideGroups = 8;

// E and O for every pair, eight per vector; `combine(m, e, o)` stores them. Each sum is the
// fused chain over i ascending from zero, whatever the blocking, so every blocking gives the
// same bits. Blocks of 64 pairs and more run one stream at a time, eight vectors of pairs per
// broadcast coefficient (the E sums wait in `pending` for their O sums); shorter ones both
// streams together, with the loops unrolled over the taps.
template <int32_t kHalf, typename Combine>
void FixedPolyphaseSums(const float* h, const Streams& streams, int32_t pairCount,
                        Combine combine) {
    int32_t m = 0;
    constexpr int32_t kWidePairs = kWideGroups * kLanes;
    const int32_t widePairs = pairCount / kWidePairs * kWidePairs;
    if (widePairs > 0) {
        // The E sums of every wide run wait in `pending` for their O sums.
        alignas(32) float pending[kMaxAvx2QmfPairs];
        const LineCopies first = FirstCopies(streams);
        for (m = 0; m < widePairs; m += kWidePairs) {
            __m256 acc[kWideGroups];
            StreamSums<kHalf, kWideGroups>(h, first, m, acc);
            for (int32_t g = 0; g < kWideGroups; ++g) {
                _mm256_store_ps(pending + m + g * kLanes, acc[g]);
            }
        }
        const LineCopies second = SecondCopies(streams);
        for (m = 0; m < widePairs; m += kWidePairs) {
            __m256 acc[kWideGroups];
            StreamSums<kHalf, kWideGroups>(h + 1, second, m, acc);
            for (int32_t g = 0; g < kWideGroups; ++g) {
                combine(m + g * kLanes, _mm256_load_ps(pending + m + g * kLanes), acc[g]);
            }
        }
    }
    __m256 e[4];
    __m256 o[4];
    // Runs of 32 and 16 pairs, each starting on a line.
    const int32_t pairedEnd = pairCount / kLineFloats * kLineFloats;
    if (m < pairedEnd) {
        const LineCopies first = FirstCopies(streams);
        const LineCopies second = SecondCopies(streams);
        for (; m + 4 * kLanes <= pairCount; m += 4 * kLanes) {
            PairedSums<kHalf, 4>(h, first, second, m, e, o);
            for (int32_t g = 0; g < 4; ++g) combine(m + g * kLanes, e[g], o[g]);
        }
        for (; m + 2 * kLanes <= pairCount; m += 2 * kLanes) {
            PairedSums<kHalf, 2>(h, first, second, m, e, o);
            combine(m, e[0], o[0]);
            combine(m + kLanes, e[1], o[1]);
        }
    }
    for (; m + kLanes <= pairCount; m += kLanes) {
        GroupSums<kHalf>(h, streams.first + m + 1, streams.second + m + 1, e, o);
        combine(m, e[0], o[0]);
    }
    SumTail(h, kHalf, streams, m, pairCount, combine);
}
// The two prototype lengths the nodes have, each with its taps unrolled.
template <typename Combine>
void PolyphaseSums(const float* h, int32_t half, const Streams& streams, int32_t pairCount,
                   Combine combine) {
    if (half == kShortQmfTaps / 2) {
        FixedPolyphaseSums<kShortQmfTaps / 2>(h, streams, pairCount, combine);
    } else {
        FixedPolyphaseSums<kLongQmfTaps / 2>(h, streams, pairCount, combine);
    }
}

bool HasUnrolledForm(int32_t tapCount) {
    return tapCount == kShortQmfTaps || tapCount == kLongQmfTaps;
}

}  // namespace

void QmfAnalyzeAvx2(const float* coefficients, float* history, int32_t* historyPos,
                    int32_t tapCount, const float* input, int32_t pairCount, float* low,
                    float* high) {
    if (pairCount > kMaxAvx2QmfPairs || !HasUnrolledForm(tapCount)) {
        QmfAnalyzeSse(coefficients, history, historyPos, tapCount, input, pairCount, low, high);
        return;
    }
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, *historyPos, tapCount, streams);
    int32_t m = 0;
    for (; m + kLanes <= pairCount; m += kLanes) {
        Deinterleave(input + 2 * m, streams, half + m);
    }
    for (; m < pairCount; ++m) {
        PutValues(streams, half + m, input[2 * m], input[2 * m + 1]);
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
    if (pairCount > kMaxAvx2QmfPairs || !HasUnrolledForm(tapCount)) {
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
        Put(streams, half + m, _mm256_sub_ps(a, b), _mm256_add_ps(a, b));
    }
    for (; m < pairCount; ++m) {
        PutValues(streams, half + m, low[m] - high[m], low[m] + high[m]);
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
