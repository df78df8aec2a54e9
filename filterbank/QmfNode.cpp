#include "filterbank/QmfNode.h"

#include <cassert>

#include "filterbank/Avx2Kernels.h"
#include "filterbank/KernelChoice.h"
#include "filterbank/NeonKernels.h"
#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

#if PELVAR_HAVE_AVX2 || PELVAR_HAVE_NEON
// The wide block kernels (AVX2+FMA, NEON), which take the children's spans as they are.
using QmfAnalyzeKernel = void (*)(const float* coefficients, float* history, int32_t* historyPos,
                                  int32_t tapCount, const float* input, int32_t pairCount,
                                  float* low, float* high);
using QmfSynthesizeKernel = void (*)(const float* coefficients, float* history, int32_t* historyPos,
                                     int32_t tapCount, const float* low, const float* high,
                                     int32_t pairCount, float* output);

// The wide forms of this build: AVX2+FMA on 64-bit x86 when the processor has it, NEON on
// 64-bit ARM. They take the SSE forms' place whenever the block fits their scratch.
#if PELVAR_HAVE_AVX2
constexpr int32_t kMaxWideQmfPairs = kMaxAvx2QmfPairs;
constexpr QmfAnalyzeKernel kAnalyzeWide = QmfAnalyzeAvx2;
constexpr QmfSynthesizeKernel kSynthesizeWide = QmfSynthesizeAvx2;
bool WideKernelsAllowed() {
    return Avx2KernelsAllowed();
}
#else
constexpr int32_t kMaxWideQmfPairs = kMaxNeonQmfPairs;
constexpr QmfAnalyzeKernel kAnalyzeWide = QmfAnalyzeNeon;
constexpr QmfSynthesizeKernel kSynthesizeWide = QmfSynthesizeNeon;
bool WideKernelsAllowed() {
    return NeonKernelsAllowed();
}
#endif

// Each child is written in place whenever its own span holds the half block, also when the two
// spans differ (children with unequal delays, along the lowest branch); its ring ends up as the
// buffered write through `low` and `high` would leave it.
void AnalyzeIntoChildren(QmfAnalyzeKernel kernel, const float* coefficients, float* history,
                         int32_t* historyPos, int32_t tapCount, const float* input, int32_t half,
                         float* low, float* high, FilterNode* first, FilterNode* second) {
    const bool lowInPlace = first->SpanLength() >= half;
    const bool highInPlace = second->SpanLength() >= half;
    kernel(coefficients, history, historyPos, tapCount, input, half,
           lowInPlace ? first->SpanStart() : low, highInPlace ? second->SpanStart() : high);
    if (lowInPlace) {
        first->SpanAdvance(half);
    } else {
        first->Write(low, half);
    }
    if (highInPlace) {
        second->SpanAdvance(half);
    } else {
        second->Write(high, half);
    }
}

// Each child is read in place whenever its own span holds the half block.
void SynthesizeFromChildren(QmfSynthesizeKernel kernel, const float* coefficients, float* history,
                            int32_t* historyPos, int32_t tapCount, int32_t half, float* low,
                            float* high, FilterNode* first, FilterNode* second, float* output) {
    const bool lowInPlace = first->SpanLength() >= half;
    const bool highInPlace = second->SpanLength() >= half;
    const float* lowIn = low;
    const float* highIn = high;
    if (lowInPlace) {
        lowIn = first->SpanStart();
    } else {
        first->Read(low, half);
    }
    if (highInPlace) {
        highIn = second->SpanStart();
    } else {
        second->Read(high, half);
    }
    kernel(coefficients, history, historyPos, tapCount, lowIn, highIn, half, output);
    if (lowInPlace) first->SpanAdvance(half);
    if (highInPlace) second->SpanAdvance(half);
}
#endif

#if PELVAR_HAVE_SSE
// The block kernels' vector forms: AVX2+FMA where allowed (and the block fits its scratch),
// otherwise SSE. Both take the same inputs and leave the same history behind.
void QmfAnalyzeVector(const float* coefficients, float* history, int32_t* historyPos,
                      int32_t tapCount, const float* input, int32_t pairCount, float* low,
                      float* high) {
#if PELVAR_HAVE_AVX2
    if (pairCount <= kMaxAvx2QmfPairs && Avx2KernelsAllowed()) {
        QmfAnalyzeAvx2(coefficients, history, historyPos, tapCount, input, pairCount, low, high);
        return;
    }
#endif
    QmfAnalyzeSse(coefficients, history, historyPos, tapCount, input, pairCount, low, high);
}

void QmfSynthesizeVector(const float* coefficients, float* history, int32_t* historyPos,
                         int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                         float* output) {
#if PELVAR_HAVE_AVX2
    if (pairCount <= kMaxAvx2QmfPairs && Avx2KernelsAllowed()) {
        QmfSynthesizeAvx2(coefficients, history, historyPos, tapCount, low, high, pairCount,
                          output);
        return;
    }
#endif
    QmfSynthesizeSse(coefficients, history, historyPos, tapCount, low, high, pairCount, output);
}
#endif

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

void QmfNode::FilterStep(float first, float second, double* even, double* odd) {
    history[historyPos] = first;
    history[historyPos + 1] = second;
    historyPos += 2;
    if (historyPos == tapCount) historyPos = 0;
    const float* c = coefficients + tapCount - historyPos;
    double e = 0.0;
    double o = 0.0;
    for (int32_t i = 0; i < tapCount; i += 2) {
        e += static_cast<double>(history[i]) * c[i];
        o += static_cast<double>(history[i + 1]) * c[i + 1];
    }
    *even = e;
    *odd = o;
}

int32_t QmfAnalysisNode::FilterPair(float a, float b, float* out0, float* out1) {
    double e = 0.0;
    double o = 0.0;
    FilterStep(a, b, &e, &o);
    *out0 = static_cast<float>(e + o);
    *out1 = static_cast<float>(e - o);
    return 0;
}

int32_t QmfSynthesisNode::FilterPair(float a, float b, float* out0, float* out1) {
    double e = 0.0;
    double o = 0.0;
    FilterStep(a - b, a + b, &e, &o);
    *out0 = static_cast<float>(o);
    *out1 = static_cast<float>(e);
    return 0;
}

int32_t QmfAnalysisNode::ProcessBlock() {
    if (firstChild == nullptr || secondChild == nullptr) return E_FAIL;
    const int32_t n = blockLength;
    const int32_t half = n / 2;
    float* low = blockBuffer.Data();
    float* high = blockBuffer.Data() + half;
#if PELVAR_HAVE_AVX2 || PELVAR_HAVE_NEON
    if (half <= kMaxWideQmfPairs && WideKernelsAllowed() &&
        ring.ReadIndex() + n <= ring.Capacity()) {
        AnalyzeIntoChildren(kAnalyzeWide, coefficients, history, &historyPos, tapCount,
                            ring.Slot(ring.ReadIndex()), half, low, high, firstChild, secondChild);
        ring.AdvanceRead(n);
        return 0;
    }
#endif
#if PELVAR_HAVE_SSE
    if (VectorKernelsAllowed() && ring.ReadIndex() + n <= ring.Capacity()) {
        const int32_t span = firstChild->SpanLength();
        const bool inPlace = span == secondChild->SpanLength() && span >= 2 * half;
        if (inPlace) {
            QmfAnalyzeVector(coefficients, history, &historyPos, tapCount,
                             ring.Slot(ring.ReadIndex()), half, firstChild->SpanStart(),
                             secondChild->SpanStart());
            firstChild->SpanAdvance(half);
            secondChild->SpanAdvance(half);
        } else {
            QmfAnalyzeVector(coefficients, history, &historyPos, tapCount,
                             ring.Slot(ring.ReadIndex()), half, low, high);
            firstChild->Write(low, half);
            secondChild->Write(high, half);
        }
        ring.AdvanceRead(n);
        return 0;
    }
#endif
    for (int32_t i = 0; i < half; ++i) {
        const int32_t r = ring.ReadIndex();
        FilterPair(*ring.Slot(r), *ring.Slot(r + 1), low + i, high + i);
        ring.AdvanceRead(2);
    }
    firstChild->Write(low, half);
    secondChild->Write(high, half);
    return 0;
}

int32_t QmfAnalysisNode::ProcessTree() {
    if (ProcessBlock() == E_FAIL) return 0;
    firstChild->ProcessTree();
    secondChild->ProcessTree();
    return 0;
}

int32_t QmfSynthesisNode::ProcessBlock() {
    if (firstChild == nullptr || secondChild == nullptr) return E_FAIL;
    const int32_t half = firstChild->BlockLength();
    float* low = blockBuffer.Data();
    float* high = blockBuffer.Data() + half;
#if PELVAR_HAVE_AVX2 || PELVAR_HAVE_NEON
    if (half <= kMaxWideQmfPairs && WideKernelsAllowed() &&
        ring.WriteIndex() + 2 * half <= ring.Capacity()) {
        SynthesizeFromChildren(kSynthesizeWide, coefficients, history, &historyPos, tapCount, half,
                               low, high, firstChild, secondChild, ring.Slot(ring.WriteIndex()));
        ring.AdvanceWrite(2 * half);
        return 0;
    }
#endif
#if PELVAR_HAVE_SSE
    if (VectorKernelsAllowed() && ring.WriteIndex() + 2 * half <= ring.Capacity()) {
        const int32_t span = firstChild->SpanLength();
        const bool inPlace = span == secondChild->SpanLength() && span >= 2 * half;
        float* output = ring.Slot(ring.WriteIndex());
        if (inPlace) {
            QmfSynthesizeVector(coefficients, history, &historyPos, tapCount,
                                firstChild->SpanStart(), secondChild->SpanStart(), half, output);
            firstChild->SpanAdvance(half);
            secondChild->SpanAdvance(half);
        } else {
            firstChild->Read(low, half);
            secondChild->Read(high, half);
            QmfSynthesizeVector(coefficients, history, &historyPos, tapCount, low, high, half,
                                output);
        }
        ring.AdvanceWrite(2 * half);
        return 0;
    }
#endif
    firstChild->Read(low, half);
    secondChild->Read(high, half);
    for (int32_t k = 0; k < half; ++k) {
        const int32_t w = ring.WriteIndex();
        FilterPair(low[k], high[k], ring.Slot(w), ring.Slot(w + 1));
        ring.AdvanceWrite(2);
    }
    return 0;
}

int32_t QmfSynthesisNode::ProcessTree() {
    if (firstChild == nullptr || secondChild == nullptr) return 0;
    firstChild->ProcessTree();
    secondChild->ProcessTree();
    ProcessBlock();
    return 0;
}

}  // namespace pelvar
