// WebAssembly SIMD twins of the QMF block kernels: the polyphase layout of the AVX2+FMA form
// (QmfNodeAvx2.cpp explains it) on 128-bit vectors. The history is laid out straight as two
// streams, the first and the second values of the pairs, followed by the block's new pairs;
// four consecutive pairs share each broadcast coefficient, so one multiply and one add make
// four products, where the SSE form (translated to wasm SIMD by emscripten) needs a
// horizontal sum per pair. Wasm SIMD has no fused multiply-add, so each product is rounded
// before it is added: results differ from the scalar form's (which sums in double) by
// rounding only, like every vector form's.
#include "filterbank/WasmSimdKernels.h"

#if PELVAR_HAVE_WASM_SIMD

#include <wasm_simd128.h>

#include "platform/FrameGeometry.h"

namespace pelvar {

namespace {

constexpr int32_t kMaxHalfTaps = 32;
constexpr int32_t kLanes = 4;
// The most pairs one pass takes: the root's block of a hop's samples.
constexpr int32_t kMaxPairs = kHopLength / 2;
constexpr int32_t kStreamLength = kMaxHalfTaps + kMaxPairs + 2 * kLanes;

struct Streams {
    alignas(16) float first[kStreamLength];
    alignas(16) float second[kStreamLength];
};

// x0..x7 into x0 x2 x4 x6 (first) and x1 x3 x5 x7 (second).
inline void Deinterleave(const float* x, float* first, float* second) {
    const v128_t a = wasm_v128_load(x);
    const v128_t b = wasm_v128_load(x + kLanes);
    wasm_v128_store(first, wasm_i32x4_shuffle(a, b, 0, 2, 4, 6));
    wasm_v128_store(second, wasm_i32x4_shuffle(a, b, 1, 3, 5, 7));
}

// The inverse: f0 s0 f1 s1 .. f3 s3 into x[0..7].
inline void Interleave(const float* first, const float* second, float* x) {
    const v128_t f = wasm_v128_load(first);
    const v128_t s = wasm_v128_load(second);
    wasm_v128_store(x, wasm_i32x4_shuffle(f, s, 0, 4, 1, 5));
    wasm_v128_store(x + kLanes, wasm_i32x4_shuffle(f, s, 2, 6, 3, 7));
}

// The half stored pairs, oldest first: the oldest sits at the next slot to be written, so the
// history written out twice in a row holds them straight from that slot on.
void LoadHistory(const float* history, int32_t pos, int32_t tapCount, Streams& streams) {
    float doubled[2 * kMaxHalfTaps * 2];
    for (int32_t i = 0; i < tapCount; i += kLanes) {
        const v128_t v = wasm_v128_load(history + i);
        wasm_v128_store(doubled + i, v);
        wasm_v128_store(doubled + tapCount + i, v);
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
    const int32_t start = *historyPos;
    for (int32_t i = 0; i < tapCount - start; ++i) history[start + i] = straight[i];
    for (int32_t i = tapCount - start; i < tapCount; ++i)
        history[i - (tapCount - start)] = straight[i];
}

// acc + coefficient * (four stream values from `at`, unaligned).
inline v128_t MultiplyAdd(v128_t acc, v128_t coefficient, const float* at) {
    return wasm_f32x4_add(acc, wasm_f32x4_mul(coefficient, wasm_v128_load(at)));
}

// E and O for the pairs from m on, four per vector; `combine(m, e, o)` stores them. Four
// groups of four per step share each pair of broadcast coefficients and keep eight
// independent chains of additions in flight.
template <typename Combine>
void PolyphaseSums(const float* h, int32_t half, const Streams& streams, int32_t pairCount,
                   Combine combine) {
    int32_t m = 0;
    for (; m + 4 * kLanes <= pairCount; m += 4 * kLanes) {
        const float* f = streams.first + m + 1;
        const float* s = streams.second + m + 1;
        v128_t e0 = wasm_f32x4_splat(0.0f), e1 = e0, e2 = e0, e3 = e0;
        v128_t o0 = e0, o1 = e0, o2 = e0, o3 = e0;
        for (int32_t i = 0; i < half; ++i) {
            const v128_t he = wasm_f32x4_splat(h[2 * i]);
            const v128_t ho = wasm_f32x4_splat(h[2 * i + 1]);
            e0 = MultiplyAdd(e0, he, f + i);
            e1 = MultiplyAdd(e1, he, f + i + kLanes);
            e2 = MultiplyAdd(e2, he, f + i + 2 * kLanes);
            e3 = MultiplyAdd(e3, he, f + i + 3 * kLanes);
            o0 = MultiplyAdd(o0, ho, s + i);
            o1 = MultiplyAdd(o1, ho, s + i + kLanes);
            o2 = MultiplyAdd(o2, ho, s + i + 2 * kLanes);
            o3 = MultiplyAdd(o3, ho, s + i + 3 * kLanes);
        }
        combine(m, e0, o0);
        combine(m + kLanes, e1, o1);
        combine(m + 2 * kLanes, e2, o2);
        combine(m + 3 * kLanes, e3, o3);
    }
    for (; m + kLanes <= pairCount; m += kLanes) {
        const float* f = streams.first + m + 1;
        const float* s = streams.second + m + 1;
        v128_t e = wasm_f32x4_splat(0.0f), o = e;
        for (int32_t i = 0; i < half; ++i) {
            e = MultiplyAdd(e, wasm_f32x4_splat(h[2 * i]), f + i);
            o = MultiplyAdd(o, wasm_f32x4_splat(h[2 * i + 1]), s + i);
        }
        combine(m, e, o);
    }
    // A tail shorter than a vector (never in the tree, whose blocks hold 16 or more pairs).
    if (m < pairCount) {
        alignas(16) float e[kLanes] = {};
        alignas(16) float o[kLanes] = {};
        for (int32_t j = 0; m + j < pairCount; ++j) {
            for (int32_t i = 0; i < half; ++i) {
                e[j] += h[2 * i] * streams.first[m + j + 1 + i];
                o[j] += h[2 * i + 1] * streams.second[m + j + 1 + i];
            }
        }
        combine(m, wasm_v128_load(e), wasm_v128_load(o), pairCount - m);
    }
}

void AnalyzeChunk(const float* coefficients, float* history, int32_t* historyPos, int32_t tapCount,
                  const float* input, int32_t pairCount, float* low, float* high) {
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
                  [low, high](int32_t at, v128_t e, v128_t o, int32_t count = kLanes) {
                      const v128_t sum = wasm_f32x4_add(e, o);
                      const v128_t difference = wasm_f32x4_sub(e, o);
                      if (count == kLanes) {
                          wasm_v128_store(low + at, sum);
                          wasm_v128_store(high + at, difference);
                          return;
                      }
                      alignas(16) float sums[kLanes];
                      alignas(16) float differences[kLanes];
                      wasm_v128_store(sums, sum);
                      wasm_v128_store(differences, difference);
                      for (int32_t j = 0; j < count; ++j) {
                          low[at + j] = sums[j];
                          high[at + j] = differences[j];
                      }
                  });
    StoreHistory(history, historyPos, tapCount, streams, pairCount);
}

void SynthesizeChunk(const float* coefficients, float* history, int32_t* historyPos,
                     int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                     float* output) {
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, *historyPos, tapCount, streams);
    int32_t m = 0;
    for (; m + kLanes <= pairCount; m += kLanes) {
        const v128_t a = wasm_v128_load(low + m);
        const v128_t b = wasm_v128_load(high + m);
        wasm_v128_store(streams.first + half + m, wasm_f32x4_sub(a, b));
        wasm_v128_store(streams.second + half + m, wasm_f32x4_add(a, b));
    }
    for (; m < pairCount; ++m) {
        streams.first[half + m] = low[m] - high[m];
        streams.second[half + m] = low[m] + high[m];
    }
    PolyphaseSums(coefficients, half, streams, pairCount,
                  [output](int32_t at, v128_t e, v128_t o, int32_t count = kLanes) {
                      const v128_t first = wasm_i32x4_shuffle(o, e, 0, 4, 1, 5);
                      const v128_t second = wasm_i32x4_shuffle(o, e, 2, 6, 3, 7);
                      if (count == kLanes) {
                          wasm_v128_store(output + 2 * at, first);
                          wasm_v128_store(output + 2 * at + kLanes, second);
                          return;
                      }
                      alignas(16) float interleaved[2 * kLanes];
                      wasm_v128_store(interleaved, first);
                      wasm_v128_store(interleaved + kLanes, second);
                      for (int32_t j = 0; j < 2 * count; ++j) output[2 * at + j] = interleaved[j];
                  });
    StoreHistory(history, historyPos, tapCount, streams, pairCount);
}

}  // namespace

void QmfAnalyzeWasmSimd(const float* coefficients, float* history, int32_t* historyPos,
                        int32_t tapCount, const float* input, int32_t pairCount, float* low,
                        float* high) {
    for (int32_t done = 0; done < pairCount; done += kMaxPairs) {
        const int32_t n = pairCount - done < kMaxPairs ? pairCount - done : kMaxPairs;
        AnalyzeChunk(coefficients, history, historyPos, tapCount, input + 2 * done, n, low + done,
                     high + done);
    }
}

void QmfSynthesizeWasmSimd(const float* coefficients, float* history, int32_t* historyPos,
                           int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                           float* output) {
    for (int32_t done = 0; done < pairCount; done += kMaxPairs) {
        const int32_t n = pairCount - done < kMaxPairs ? pairCount - done : kMaxPairs;
        SynthesizeChunk(coefficients, history, historyPos, tapCount, low + done, high + done, n,
                        output + 2 * done);
    }
}

}  // namespace pelvar

#endif
