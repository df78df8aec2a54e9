// AVX-512 twins of the AVX2+FMA QMF block kernels (QmfNodeAvx2.cpp), with the same values to
// the bit. The history is laid out straight as two streams (the first and the second values of
// the pairs, oldest first, then the block's new pairs), and the sums after pair m are the
// polyphase filters
//     E[m] = sum_i h[2i] * first[m + 1 + i],   O[m] = sum_i h[2i + 1] * second[m + 1 + i],
// i = 0 .. half - 1. Each lane is the fused chain over i ascending from a zero start, exactly
// as in the AVX2+FMA form, only sixteen pairs share a broadcast coefficient instead of eight;
// the combine (sum and difference, or the interleaved outputs) is the same too, so every
// output and the history match that form's.
//
// A sixteen-value window at an offset that is no multiple of sixteen crosses a cache line at
// every load, which takes two of the load ports' slots. The streams start on a line here, so
// each window is built in registers from the two aligned vectors around it (valignd); the
// aligned vectors are loaded once per pass and shared by every tap and group that needs them.
//
// The fast path is the tree's case: 32 or 64 taps, the history straight (position 0) before
// and after the block, and whole groups of sixteen pairs. Anything else runs the AVX2+FMA
// kernel, which this form must match anyway.
#include "filterbank/Avx512Kernels.h"

#if PELVAR_HAVE_AVX512

#include <immintrin.h>

#include <utility>

#include "filterbank/Avx2Kernels.h"
#include "filterbank/KeepInRegister.h"
#include "filterbank/QmfNode.h"

namespace pelvar {

namespace {

constexpr int32_t kMaxHalfTaps = kMaxQmfTaps / 2;
constexpr int32_t kLanes = 16;
constexpr __mmask16 kAllLanes = 0xffff;
// The last window of a block ends at index pairCount + half - 1; one more vector of room.
constexpr int32_t kStreamLength = kMaxHalfTaps + kMaxAvx2QmfPairs + kLanes;

struct Streams {
    alignas(64) float first[kStreamLength];
    alignas(64) float second[kStreamLength];
};

// The sixteen values of a line-aligned stream `x` from kOffset on.
template <int32_t kOffset>
[[gnu::always_inline]] inline __m512 Window(const float* x) {
    constexpr int32_t kVector = kOffset / kLanes;
    constexpr int32_t kShift = kOffset % kLanes;
    if constexpr (kShift == 0) {
        return _mm512_load_ps(x + kVector * kLanes);
    } else {
        const __m512i low = _mm512_castps_si512(_mm512_load_ps(x + kVector * kLanes));
        const __m512i high = _mm512_castps_si512(_mm512_load_ps(x + (kVector + 1) * kLanes));
        // The masked form with every lane selected is the plain valignd; GCC 12 warns about the
        // undefined source of the unmasked intrinsic.
        return _mm512_castsi512_ps(_mm512_mask_alignr_epi32(low, kAllLanes, high, low, kShift));
    }
}

// Group g's sum at tap i takes the window from 1 + i + 16g on, so the window at w serves
// every group g with a tap i = w - 1 - 16g in 0 .. kHalf - 1: the passes go window by window
// and build each once. For each group its taps still come in ascending order, so its chain is
// the same.
template <int32_t kHalf, int32_t kTap, int32_t kGroup>
[[gnu::always_inline]] inline void WindowTap(const float* h, __m512 window, __m512* acc) {
    if constexpr (kTap >= 0 && kTap < kHalf) {
        acc[kGroup] = _mm512_fmadd_ps(_mm512_set1_ps(h[2 * kTap]), window, acc[kGroup]);
    }
}

template <int32_t kHalf, int32_t kWindow, int32_t... kGroup>
[[gnu::always_inline]] inline void StreamWindow(const float* h, const float* x, __m512* acc,
                                                std::integer_sequence<int32_t, kGroup...>) {
    const __m512 window = Window<kWindow>(x);
    (WindowTap<kHalf, kWindow - 1 - kGroup * kLanes, kGroup>(h, window, acc), ...);
}

template <int32_t kHalf, int32_t kGroups, int32_t... kIndex>
[[gnu::always_inline]] inline void StreamWindows(const float* h, const float* x, __m512* acc,
                                                 std::integer_sequence<int32_t, kIndex...>) {
    (StreamWindow<kHalf, 1 + kIndex>(h, x, acc, std::make_integer_sequence<int32_t, kGroups>()),
     ...);
}

// The windows from 1 to kHalf + 16 (kGroups - 1).
template <int32_t kHalf, int32_t kGroups>
using WindowSequence = std::make_integer_sequence<int32_t, kHalf + (kGroups - 1) * kLanes>;

// acc[g] = sum over i of h[2i] * x[1 + i + 16g], i ascending from a zero start.
template <int32_t kHalf, int32_t kGroups>
[[gnu::always_inline]] inline void StreamSums(const float* h, const float* x, __m512* acc) {
    KeepInRegister(h);
    for (int32_t g = 0; g < kGroups; ++g) acc[g] = _mm512_setzero_ps();
    StreamWindows<kHalf, kGroups>(h, x, acc, WindowSequence<kHalf, kGroups>());
}

// Both streams at once, for runs too short to keep the fused-multiply-add pipes busy from one.
template <int32_t kHalf, int32_t kWindow, int32_t... kGroup>
[[gnu::always_inline]] inline void PairedWindow(const float* h, const float* f, const float* s,
                                                __m512* e, __m512* o,
                                                std::integer_sequence<int32_t, kGroup...>) {
    const __m512 first = Window<kWindow>(f);
    const __m512 second = Window<kWindow>(s);
    (WindowTap<kHalf, kWindow - 1 - kGroup * kLanes, kGroup>(h, first, e), ...);
    (WindowTap<kHalf, kWindow - 1 - kGroup * kLanes, kGroup>(h + 1, second, o), ...);
}

template <int32_t kHalf, int32_t kGroups, int32_t... kIndex>
[[gnu::always_inline]] inline void PairedWindows(const float* h, const float* f, const float* s,
                                                 __m512* e, __m512* o,
                                                 std::integer_sequence<int32_t, kIndex...>) {
    (PairedWindow<kHalf, 1 + kIndex>(h, f, s, e, o, std::make_integer_sequence<int32_t, kGroups>()),
     ...);
}

template <int32_t kHalf, int32_t kGroups>
[[gnu::always_inline]] inline void PairedSums(const float* h, const float* f, const float* s,
                                              __m512* e, __m512* o) {
    KeepInRegister(h);
    for (int32_t g = 0; g < kGroups; ++g) {
        e[g] = _mm512_setzero_ps();
        o[g] = _mm512_setzero_ps();
    }
    PairedWindows<kHalf, kGroups>(h, f, s, e, o, WindowSequence<kHalf, kGroups>());
}

constexpr int32_t kWideGroups = 8;

// E and O for every pair (pairCount a multiple of 16), sixteen per vector; `combine(m, e, o)`
// stores them. Runs of 128 pairs go one stream at a time (the E sums wait in `pending`), the
// rest both streams together in runs of 64, 32 and 16.
template <int32_t kHalf, typename Combine>
void FixedPolyphaseSums(const float* h, const Streams& streams, int32_t pairCount,
                        Combine combine) {
    int32_t m = 0;
    constexpr int32_t kWidePairs = kWideGroups * kLanes;
    const int32_t widePairs = pairCount / kWidePairs * kWidePairs;
    if (widePairs > 0) {
        alignas(64) float pending[kMaxAvx2QmfPairs];
        for (m = 0; m < widePairs; m += kWidePairs) {
            __m512 acc[kWideGroups];
            StreamSums<kHalf, kWideGroups>(h, streams.first + m, acc);
            for (int32_t g = 0; g < kWideGroups; ++g) {
                _mm512_store_ps(pending + m + g * kLanes, acc[g]);
            }
        }
        for (m = 0; m < widePairs; m += kWidePairs) {
            __m512 acc[kWideGroups];
            StreamSums<kHalf, kWideGroups>(h + 1, streams.second + m, acc);
            for (int32_t g = 0; g < kWideGroups; ++g) {
                combine(m + g * kLanes, _mm512_load_ps(pending + m + g * kLanes), acc[g]);
            }
        }
    }
    __m512 e[4];
    __m512 o[4];
    if (m + 4 * kLanes <= pairCount) {
        PairedSums<kHalf, 4>(h, streams.first + m, streams.second + m, e, o);
        for (int32_t g = 0; g < 4; ++g) combine(m + g * kLanes, e[g], o[g]);
        m += 4 * kLanes;
    }
    if (m + 2 * kLanes <= pairCount) {
        PairedSums<kHalf, 2>(h, streams.first + m, streams.second + m, e, o);
        combine(m, e[0], o[0]);
        combine(m + kLanes, e[1], o[1]);
        m += 2 * kLanes;
    }
    if (m + kLanes <= pairCount) {
        PairedSums<kHalf, 1>(h, streams.first + m, streams.second + m, e, o);
        combine(m, e[0], o[0]);
    }
}

template <typename Combine>
void PolyphaseSums(const float* h, int32_t half, const Streams& streams, int32_t pairCount,
                   Combine combine) {
    if (half == kShortQmfTaps / 2) {
        FixedPolyphaseSums<kShortQmfTaps / 2>(h, streams, pairCount, combine);
    } else {
        FixedPolyphaseSums<kLongQmfTaps / 2>(h, streams, pairCount, combine);
    }
}

// Lane indices of the two-vector permutes: the even and the odd values of 32, and the
// interleaving of two vectors' first and second halves.
inline __m512i EvenIndices() {
    return _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
}
inline __m512i OddIndices() {
    return _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
}
inline __m512i LowInterleave() {
    return _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
}
inline __m512i HighInterleave() {
    return _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
}

// x0..x31 into x0 x2 .. x30 (first) and x1 x3 .. x31 (second), at stream index k.
inline void Deinterleave(const float* x, Streams& streams, int32_t k) {
    const __m512 a = _mm512_loadu_ps(x);
    const __m512 b = _mm512_loadu_ps(x + kLanes);
    _mm512_store_ps(streams.first + k, _mm512_permutex2var_ps(a, EvenIndices(), b));
    _mm512_store_ps(streams.second + k, _mm512_permutex2var_ps(a, OddIndices(), b));
}

// The inverse: a0 b0 a1 b1 .. a15 b15 into x[0..31].
inline void Interleave(__m512 a, __m512 b, float* x) {
    _mm512_storeu_ps(x, _mm512_permutex2var_ps(a, LowInterleave(), b));
    _mm512_storeu_ps(x + kLanes, _mm512_permutex2var_ps(a, HighInterleave(), b));
}

// The tree's blocks: the history straight before and after, whole vectors of pairs.
bool HasFastPath(int32_t tapCount, int32_t historyPos, int32_t pairCount) {
    return (tapCount == kShortQmfTaps || tapCount == kLongQmfTaps) && historyPos == 0 &&
           pairCount % kLanes == 0 && pairCount > 0 && pairCount <= kMaxAvx2QmfPairs &&
           (2 * pairCount) % tapCount == 0;
}

void LoadHistory(const float* history, int32_t tapCount, Streams& streams) {
    for (int32_t j = 0; j < tapCount / 2; j += kLanes) Deinterleave(history + 2 * j, streams, j);
}

// The newest half pairs back into the history, which stays straight.
void StoreHistory(float* history, int32_t tapCount, const Streams& streams, int32_t pairCount) {
    for (int32_t j = 0; j < tapCount / 2; j += kLanes) {
        Interleave(_mm512_load_ps(streams.first + pairCount + j),
                   _mm512_load_ps(streams.second + pairCount + j), history + 2 * j);
    }
}

}  // namespace

void QmfAnalyzeAvx512(const float* coefficients, float* history, int32_t* historyPos,
                      int32_t tapCount, const float* input, int32_t pairCount, float* low,
                      float* high) {
    if (!HasFastPath(tapCount, *historyPos, pairCount)) {
        QmfAnalyzeAvx2(coefficients, history, historyPos, tapCount, input, pairCount, low, high);
        return;
    }
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, tapCount, streams);
    for (int32_t m = 0; m < pairCount; m += kLanes) {
        Deinterleave(input + 2 * m, streams, half + m);
    }
    PolyphaseSums(coefficients, half, streams, pairCount,
                  [low, high](int32_t at, __m512 e, __m512 o) {
                      _mm512_storeu_ps(low + at, _mm512_add_ps(e, o));
                      _mm512_storeu_ps(high + at, _mm512_sub_ps(e, o));
                  });
    StoreHistory(history, tapCount, streams, pairCount);
}

void QmfSynthesizeAvx512(const float* coefficients, float* history, int32_t* historyPos,
                         int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                         float* output) {
    if (!HasFastPath(tapCount, *historyPos, pairCount)) {
        QmfSynthesizeAvx2(coefficients, history, historyPos, tapCount, low, high, pairCount,
                          output);
        return;
    }
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, tapCount, streams);
    for (int32_t m = 0; m < pairCount; m += kLanes) {
        const __m512 a = _mm512_loadu_ps(low + m);
        const __m512 b = _mm512_loadu_ps(high + m);
        _mm512_store_ps(streams.first + half + m, _mm512_sub_ps(a, b));
        _mm512_store_ps(streams.second + half + m, _mm512_add_ps(a, b));
    }
    // Output 2m is O[m], output 2m + 1 is E[m].
    PolyphaseSums(coefficients, half, streams, pairCount,
                  [output](int32_t at, __m512 e, __m512 o) { Interleave(o, e, output + 2 * at); });
    StoreHistory(history, tapCount, streams, pairCount);
}

}  // namespace pelvar

#endif
