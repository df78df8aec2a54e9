// NEON twins of the QMF block kernels, after the AVX2 polyphase layout (QmfNodeAvx2.cpp): the
// history is laid out straight as two streams, the first values of the pairs and the second
// values, oldest first, followed by the block's new pairs (vld2q splits interleaved pairs into
// the two streams, vst2q joins them again). With h the prototype and half = T / 2, the sums
// after pair m are the polyphase filters
//     E[m] = sum_i h[2i] * first[m + 1 + i],   O[m] = sum_i h[2i + 1] * second[m + 1 + i],
// the same products as the scalar form's summed in another order. Four consecutive pairs share
// each coefficient: one load brings h[2i] .. h[2i + 3], and lane-indexed fused multiply-adds
// apply them to four stream values at a time, so no coefficient is broadcast on its own.
// Afterwards the newest pairs go back into the circular history at the slots the scalar form
// would have used.
#include "filterbank/NeonKernels.h"

#if PELVAR_HAVE_NEON

#include <arm_neon.h>

#include "filterbank/QmfNode.h"

namespace pelvar {

namespace {

constexpr int32_t kMaxHalfTaps = kMaxQmfTaps / 2;
constexpr int32_t kLanes = 4;
constexpr int32_t kGroupVectors = 4;  // vectors of pairs per step: 16 pairs, the smallest block
constexpr int32_t kStreamLength = kMaxHalfTaps + kMaxNeonQmfPairs + 2 * kLanes;

struct Streams {
    alignas(16) float first[kStreamLength];
    alignas(16) float second[kStreamLength];
};

// The half stored pairs, oldest first: the oldest sits at the next slot to be written, so the
// history written out twice in a row holds them straight from that slot on.
void LoadHistory(const float* history, int32_t pos, int32_t tapCount, Streams& streams) {
    float doubled[2 * kMaxQmfTaps];
    for (int32_t i = 0; i < tapCount; i += kLanes) {
        const float32x4_t v = vld1q_f32(history + i);
        vst1q_f32(doubled + i, v);
        vst1q_f32(doubled + tapCount + i, v);
    }
    const int32_t half = tapCount / 2;
    for (int32_t j = 0; j < half; j += kLanes) {
        const float32x4x2_t pairs = vld2q_f32(doubled + pos + 2 * j);
        vst1q_f32(streams.first + j, pairs.val[0]);
        vst1q_f32(streams.second + j, pairs.val[1]);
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
        const float32x4x2_t pairs = {
            {vld1q_f32(streams.first + pairCount + j), vld1q_f32(streams.second + pairCount + j)}};
        vst2q_f32(straight + 2 * j, pairs);
    }
    const int32_t start = *historyPos;  // the slot of pair pairCount - half
    for (int32_t i = 0; i < tapCount - start; ++i) history[start + i] = straight[i];
    for (int32_t i = tapCount - start; i < tapCount; ++i)
        history[i - (tapCount - start)] = straight[i];
}

// E and O for Width vectors of pairs from m on: 2 * Width independent accumulation chains.
// Each step takes two coefficient pairs, (h[2i], h[2i + 1]) and (h[2i + 2], h[2i + 3]).
template <int32_t Width>
void PolyphaseGroup(const float* h, int32_t half, const Streams& streams, int32_t m, float32x4_t* e,
                    float32x4_t* o) {
    const float* f = streams.first + m + 1;
    const float* s = streams.second + m + 1;
    for (int32_t w = 0; w < Width; ++w) {
        e[w] = vdupq_n_f32(0.0f);
        o[w] = vdupq_n_f32(0.0f);
    }
    for (int32_t i = 0; i < half; i += 2) {
        const float32x4_t c = vld1q_f32(h + 2 * i);
        for (int32_t w = 0; w < Width; ++w) {
            const int32_t at = i + w * kLanes;
            e[w] = vfmaq_laneq_f32(e[w], vld1q_f32(f + at), c, 0);
            o[w] = vfmaq_laneq_f32(o[w], vld1q_f32(s + at), c, 1);
            e[w] = vfmaq_laneq_f32(e[w], vld1q_f32(f + at + 1), c, 2);
            o[w] = vfmaq_laneq_f32(o[w], vld1q_f32(s + at + 1), c, 3);
        }
    }
}

// E and O for every pair of the block; `combine(m, e, o, count)` stores them.
template <typename Combine>
void PolyphaseSums(const float* h, int32_t half, const Streams& streams, int32_t pairCount,
                   Combine combine) {
    float32x4_t e[kGroupVectors];
    float32x4_t o[kGroupVectors];
    int32_t m = 0;
    for (; m + kGroupVectors * kLanes <= pairCount; m += kGroupVectors * kLanes) {
        PolyphaseGroup<kGroupVectors>(h, half, streams, m, e, o);
        for (int32_t w = 0; w < kGroupVectors; ++w) combine(m + w * kLanes, e[w], o[w], kLanes);
    }
    for (; m + kLanes <= pairCount; m += kLanes) {
        PolyphaseGroup<1>(h, half, streams, m, e, o);
        combine(m, e[0], o[0], kLanes);
    }
    // A tail shorter than a vector (never in the tree, whose blocks hold 16 or more pairs):
    // the same sums lane by lane, through a vector so that one combine serves all.
    if (m < pairCount) {
        alignas(16) float eLanes[kLanes] = {};
        alignas(16) float oLanes[kLanes] = {};
        for (int32_t j = 0; m + j < pairCount; ++j) {
            for (int32_t i = 0; i < half; ++i) {
                eLanes[j] += h[2 * i] * streams.first[m + j + 1 + i];
                oLanes[j] += h[2 * i + 1] * streams.second[m + j + 1 + i];
            }
        }
        combine(m, vld1q_f32(eLanes), vld1q_f32(oLanes), pairCount - m);
    }
}

}  // namespace

void QmfAnalyzeNeon(const float* coefficients, float* history, int32_t* historyPos,
                    int32_t tapCount, const float* input, int32_t pairCount, float* low,
                    float* high) {
    if (pairCount > kMaxNeonQmfPairs) {
        QmfAnalyzeScalar(coefficients, history, historyPos, tapCount, input, pairCount, low, high);
        return;
    }
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, *historyPos, tapCount, streams);
    int32_t m = 0;
    for (; m + kLanes <= pairCount; m += kLanes) {
        const float32x4x2_t pairs = vld2q_f32(input + 2 * m);
        vst1q_f32(streams.first + half + m, pairs.val[0]);
        vst1q_f32(streams.second + half + m, pairs.val[1]);
    }
    for (; m < pairCount; ++m) {
        streams.first[half + m] = input[2 * m];
        streams.second[half + m] = input[2 * m + 1];
    }
    PolyphaseSums(coefficients, half, streams, pairCount,
                  [low, high](int32_t at, float32x4_t e, float32x4_t o, int32_t count) {
                      const float32x4_t sum = vaddq_f32(e, o);
                      const float32x4_t difference = vsubq_f32(e, o);
                      if (count == kLanes) {
                          vst1q_f32(low + at, sum);
                          vst1q_f32(high + at, difference);
                          return;
                      }
                      alignas(16) float sums[kLanes];
                      alignas(16) float differences[kLanes];
                      vst1q_f32(sums, sum);
                      vst1q_f32(differences, difference);
                      for (int32_t j = 0; j < count; ++j) {
                          low[at + j] = sums[j];
                          high[at + j] = differences[j];
                      }
                  });
    StoreHistory(history, historyPos, tapCount, streams, pairCount);
}

void QmfSynthesizeNeon(const float* coefficients, float* history, int32_t* historyPos,
                       int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                       float* output) {
    if (pairCount > kMaxNeonQmfPairs) {
        QmfSynthesizeScalar(coefficients, history, historyPos, tapCount, low, high, pairCount,
                            output);
        return;
    }
    Streams streams;
    const int32_t half = tapCount / 2;
    LoadHistory(history, *historyPos, tapCount, streams);
    int32_t m = 0;
    for (; m + kLanes <= pairCount; m += kLanes) {
        const float32x4_t a = vld1q_f32(low + m);
        const float32x4_t b = vld1q_f32(high + m);
        vst1q_f32(streams.first + half + m, vsubq_f32(a, b));
        vst1q_f32(streams.second + half + m, vaddq_f32(a, b));
    }
    for (; m < pairCount; ++m) {
        streams.first[half + m] = low[m] - high[m];
        streams.second[half + m] = low[m] + high[m];
    }
    PolyphaseSums(coefficients, half, streams, pairCount,
                  [output](int32_t at, float32x4_t e, float32x4_t o, int32_t count) {
                      // Output 2m is O[m], output 2m + 1 is E[m].
                      const float32x4x2_t pairs = {{o, e}};
                      if (count == kLanes) {
                          vst2q_f32(output + 2 * at, pairs);
                          return;
                      }
                      alignas(16) float interleaved[2 * kLanes];
                      vst2q_f32(interleaved, pairs);
                      for (int32_t j = 0; j < 2 * count; ++j) output[2 * at + j] = interleaved[j];
                  });
    StoreHistory(history, historyPos, tapCount, streams, pairCount);
}

}  // namespace pelvar

#endif
