#include "filterbank/QmfNode.h"

#include <cassert>

namespace pelvar {

namespace {

constexpr float kPrototypeGain = 1.41f;  // deliberately not sqrt(2): the pair gain is 0.994

// Taps 0..T/2-1 of the symmetric prototypes (tap T-1-k equals tap k). Their even and odd taps
// have equal sums, which makes the cascade of an analysis and a synthesis node time-invariant.
constexpr float kShortPrototype[kShortQmfTaps / 2] = {
    0.00072037947f, -0.001418039f, -0.0012326232f, 0.0041984334f, 0.0013976432f, -0.009407944f,
    -0.0001432141f, 0.017940413f,  -0.004156865f,  -0.031212527f, 0.014531374f,  0.052945554f,
    -0.039313525f,  -0.0998032f,   0.1285204f,     0.46641293f,
};

constexpr float kLongPrototype[kLongQmfTaps / 2] = {
    4.9815233e-05f, -0.00012837003f, -0.00010921032f, 0.00029074852f, 0.00023039545f,
    -0.0006111946f, -0.0003794819f,  0.0011534143f,   0.0005278798f,  -0.0020017102f,
    -0.0006140685f, 0.003246133f,    0.00056329626f,  -0.0049967314f, -0.0002469207f,
    0.0073688244f,  -0.00049983256f, -0.010499518f,   0.0019079474f,  0.014584382f,
    -0.0043214713f, -0.019931842f,   0.008288428f,    0.027149303f,   -0.0148487715f,
    -0.037641156f,  0.026440393f,    0.055429924f,    -0.050941885f,  -0.097791135f,
    0.13822578f,    0.4600935f,
};

int32_t SupportedTaps(int32_t requested) {
    assert(requested == kShortQmfTaps || requested == kLongQmfTaps);
    return requested == kLongQmfTaps ? kLongQmfTaps : kShortQmfTaps;
}

}  // namespace

QmfNode::QmfNode(int32_t requestedTaps)
    : halfDelay(SupportedTaps(requestedTaps) / 2 - 1), tapCount(SupportedTaps(requestedTaps)) {
    inverted = 0;
    const float* prototype = tapCount == kLongQmfTaps ? kLongPrototype : kShortPrototype;
    for (int32_t i = 0; i < tapCount; ++i) {
        const int32_t k = i < tapCount / 2 ? i : tapCount - 1 - i;
        coefficients[i] = kPrototypeGain * prototype[k];
    }
    for (int32_t i = 0; i < tapCount; ++i) coefficients[tapCount + i] = coefficients[i];
    for (int32_t i = 2 * tapCount; i < 2 * kMaxQmfTaps; ++i) coefficients[i] = 0.0f;
    for (float& h : history) h = 0.0f;
}

namespace {

// One pair: stores two values at history position `pos`, advances it and forms the even and
// odd partial sums against the rotated prototype (oldest value meets h[0], newest h[T-1]).
inline void QmfStep(const float* __restrict coefficients, float* __restrict history, int32_t& pos,
                    int32_t tapCount, float first, float second, double* even, double* odd) {
    history[pos] = first;
    history[pos + 1] = second;
    pos += 2;
    if (pos == tapCount) pos = 0;
    const float* c = coefficients + tapCount - pos;
    double e = 0.0;
    double o = 0.0;
    for (int32_t i = 0; i < tapCount; i += 2) {
        e += static_cast<double>(history[i]) * c[i];
        o += static_cast<double>(history[i + 1]) * c[i + 1];
    }
    *even = e;
    *odd = o;
}

}  // namespace

void QmfAnalyzeScalar(const float* coefficients, float* history, int32_t* historyPos,
                      int32_t tapCount, const float* input, int32_t pairCount, float* low,
                      float* high) {
    int32_t pos = *historyPos;
    for (int32_t i = 0; i < pairCount; ++i) {
        double e = 0.0;
        double o = 0.0;
        QmfStep(coefficients, history, pos, tapCount, input[2 * i], input[2 * i + 1], &e, &o);
        const float sum = static_cast<float>(e + o);
        const float difference = static_cast<float>(e - o);
        low[i] = sum;
        high[i] = difference;
    }
    *historyPos = pos;
}

void QmfSynthesizeScalar(const float* coefficients, float* history, int32_t* historyPos,
                         int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                         float* output) {
    int32_t pos = *historyPos;
    for (int32_t k = 0; k < pairCount; ++k) {
        const float a = low[k];
        const float b = high[k];
        double e = 0.0;
        double o = 0.0;
        QmfStep(coefficients, history, pos, tapCount, a - b, a + b, &e, &o);
        const float first = static_cast<float>(o);
        const float second = static_cast<float>(e);
        output[2 * k] = first;
        output[2 * k + 1] = second;
    }
    *historyPos = pos;
}

void QmfNode::FilterStep(float first, float second, double* even, double* odd) {
    QmfStep(coefficients, history, historyPos, tapCount, first, second, even, odd);
}

void QmfAnalysisNode::FilterPair(float a, float b, float* out0, float* out1) {
    double e = 0.0;
    double o = 0.0;
    FilterStep(a, b, &e, &o);
    *out0 = static_cast<float>(e + o);
    *out1 = static_cast<float>(e - o);
}

void QmfSynthesisNode::FilterPair(float a, float b, float* out0, float* out1) {
    double e = 0.0;
    double o = 0.0;
    FilterStep(a - b, a + b, &e, &o);
    *out0 = static_cast<float>(o);
    *out1 = static_cast<float>(e);
}

bool QmfAnalysisNode::ProcessBlock() {
    if (firstChild == nullptr || secondChild == nullptr) return false;
    const int32_t n = blockLength;
    const int32_t half = n / 2;
    float* low = blockBuffer.Data();
    float* high = blockBuffer.Data() + half;
    if (ring.ReadIndex() + n <= ring.Capacity()) {
        // Each child is written in place whenever its own span holds the half block, also
        // when the two spans differ (children with unequal delays, along the lowest branch);
        // its ring ends up as the buffered write would leave it.
        const bool lowInPlace = firstChild->SpanLength() >= half;
        const bool highInPlace = secondChild->SpanLength() >= half;
        kernels->qmfAnalyze(coefficients, history, &historyPos, tapCount,
                            ring.Slot(ring.ReadIndex()), half,
                            lowInPlace ? firstChild->SpanStart() : low,
                            highInPlace ? secondChild->SpanStart() : high);
        if (lowInPlace) {
            firstChild->SpanAdvance(half);
        } else {
            firstChild->Write(low, half);
        }
        if (highInPlace) {
            secondChild->SpanAdvance(half);
        } else {
            secondChild->Write(high, half);
        }
        ring.AdvanceRead(n);
        return true;
    }
    // The block wraps around the ring's end: pair by pair.
    for (int32_t i = 0; i < half; ++i) {
        const int32_t r = ring.ReadIndex();
        FilterPair(*ring.Slot(r), *ring.Slot(r + 1), low + i, high + i);
        ring.AdvanceRead(2);
    }
    firstChild->Write(low, half);
    secondChild->Write(high, half);
    return true;
}

void QmfAnalysisNode::ProcessTree() {
    if (!ProcessBlock()) return;
    firstChild->ProcessTree();
    secondChild->ProcessTree();
}

bool QmfSynthesisNode::ProcessBlock() {
    if (firstChild == nullptr || secondChild == nullptr) return false;
    const int32_t half = firstChild->BlockLength();
    float* low = blockBuffer.Data();
    float* high = blockBuffer.Data() + half;
    if (ring.WriteIndex() + 2 * half <= ring.Capacity()) {
        // Each child is read in place whenever its own span holds the half block.
        const bool lowInPlace = firstChild->SpanLength() >= half;
        const bool highInPlace = secondChild->SpanLength() >= half;
        const float* lowIn = low;
        const float* highIn = high;
        if (lowInPlace) {
            lowIn = firstChild->SpanStart();
        } else {
            firstChild->Read(low, half);
        }
        if (highInPlace) {
            highIn = secondChild->SpanStart();
        } else {
            secondChild->Read(high, half);
        }
        kernels->qmfSynthesize(coefficients, history, &historyPos, tapCount, lowIn, highIn, half,
                               ring.Slot(ring.WriteIndex()));
        if (lowInPlace) firstChild->SpanAdvance(half);
        if (highInPlace) secondChild->SpanAdvance(half);
        ring.AdvanceWrite(2 * half);
        return true;
    }
    // The block wraps around the ring's end: the scalar form's values in every form, up to
    // the end and on from slot 0 (pair by pair should a pair straddle the end).
    firstChild->Read(low, half);
    secondChild->Read(high, half);
    const int32_t toEnd = ring.Capacity() - ring.WriteIndex();
    if (toEnd % 2 == 0) {
        const int32_t before = toEnd / 2;
        kernels->qmfSynthesizeScalarValues(coefficients, history, &historyPos, tapCount, low, high,
                                           before, ring.Slot(ring.WriteIndex()));
        kernels->qmfSynthesizeScalarValues(coefficients, history, &historyPos, tapCount,
                                           low + before, high + before, half - before,
                                           ring.Slot(0));
        ring.AdvanceWrite(2 * half);
        return true;
    }
    for (int32_t k = 0; k < half; ++k) {
        const int32_t w = ring.WriteIndex();
        FilterPair(low[k], high[k], ring.Slot(w), ring.Slot(w + 1));
        ring.AdvanceWrite(2);
    }
    return true;
}

void QmfSynthesisNode::ProcessTree() {
    if (firstChild == nullptr || secondChild == nullptr) return;
    firstChild->ProcessTree();
    secondChild->ProcessTree();
    ProcessBlock();
}

}  // namespace pelvar
