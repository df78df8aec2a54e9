// Two-band quadrature-mirror filter nodes. A QmfAnalysisNode splits the band in its ring into
// two half-rate bands, the sum (low) output to its first child and the difference (high,
// spectrally reversed) output to its second; a QmfSynthesisNode merges its children's bands
// back into its own ring. Both use one symmetric low-pass prototype of 32 or 64 taps (scaled
// by 1.41), as low-pass and, with alternating signs, as high-pass, so that an analysis and a
// synthesis node of the same length cancel each other's aliasing exactly. Such a pair
// reproduces its input delayed by tapCount - 2 samples with a passband gain of 0.994.
// The objects are fixed-size: the prototype and history live inside the node.
#ifndef PELVAR_FILTERBANK_QMFNODE_H
#define PELVAR_FILTERBANK_QMFNODE_H

#include <cstdint>

#include "filterbank/FilterNode.h"

namespace pelvar {

constexpr int32_t kShortQmfTaps = 32;
constexpr int32_t kLongQmfTaps = 64;
constexpr int32_t kMaxQmfTaps = kLongQmfTaps;

class QmfNode : public FilterNode {
public:
    // tapCount 32 or 64; any other value is a programming error (asserted) and builds the
    // 32-tap prototype.
    explicit QmfNode(int32_t tapCount);

    // Filters one input pair into one output pair (see the two subclasses).
    virtual void FilterPair(float a, float b, float* out0, float* out1) = 0;

    int32_t HalfDelay() const { return halfDelay; }
    int32_t TapCount() const { return tapCount; }
    int32_t HistoryPos() const { return historyPos; }
    const float* History() const { return history; }
    const float* Coefficients() const { return coefficients; }

protected:
    // Stores two values at the history position, advances it and forms the even and odd
    // partial sums against the rotated prototype (oldest value meets h[0], newest h[T-1]).
    void FilterStep(float first, float second, double* even, double* odd);

    int32_t historyPos = 0;
    int32_t halfDelay;  // tapCount / 2 - 1: one side's share of the pair's delay
    int32_t tapCount;
    // The prototype twice in a row, so any tapCount consecutive entries from index 0..T form
    // one rotation of it and the rotating window never needs a modulo.
    alignas(16) float coefficients[2 * kMaxQmfTaps];
    alignas(16) float history[kMaxQmfTaps];
};

class QmfAnalysisNode : public QmfNode {
public:
    explicit QmfAnalysisNode(int32_t tapCount) : QmfNode(tapCount) {}

    // a, b: consecutive input samples (a earlier); out0 low band, out1 high band.
    void FilterPair(float a, float b, float* out0, float* out1) override;
    bool ProcessBlock() override;
    void ProcessTree() override;
};

class QmfSynthesisNode : public QmfNode {
public:
    explicit QmfSynthesisNode(int32_t tapCount) : QmfNode(tapCount) { spanReads = true; }

    // a from the first child, b from the second; out0, out1 consecutive outputs.
    void FilterPair(float a, float b, float* out0, float* out1) override;
    bool ProcessBlock() override;
    void ProcessTree() override;
};

// The scalar forms of the QMF block kernels (the kernel table's qmfAnalyze and qmfSynthesize):
// the same arithmetic as `pairCount` FilterPair calls of an analysis or a synthesis node, on
// `pairCount` input pairs from `input` (low- and high-band outputs to low[] and high[]), or
// on the pairs (low[k], high[k]) into 2 * pairCount outputs. Their SSE and AVX2+FMA twins are
// in SseKernels.h and Avx2Kernels.h.
void QmfAnalyzeScalar(const float* coefficients, float* history, int32_t* historyPos,
                      int32_t tapCount, const float* input, int32_t pairCount, float* low,
                      float* high);
void QmfSynthesizeScalar(const float* coefficients, float* history, int32_t* historyPos,
                         int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                         float* output);

}  // namespace pelvar

#endif
