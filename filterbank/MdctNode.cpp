#include "filterbank/MdctNode.h"

#include "filterbank/KbdWindow.h"

namespace pelvar {

namespace {

constexpr double kWindowShape = 0.5;  // first half rises, second half mirrors it
constexpr double kWindowAlpha = 7.0;  // KBD alpha: sidelobes near -70 dB for these short frames

int32_t LowestSetBit(int32_t value) {
    if (value <= 0) return 0;
    int32_t bit = 0;
    while (((value >> bit) & 1) == 0) ++bit;
    return bit;
}

// The windowed frame of an analysis step: the previous n inputs, then the n new ones.
// The new inputs then become the previous ones.
void WindowFrame(float* __restrict previous, const float* __restrict fresh,
                 const float* __restrict window, int32_t n, float* __restrict frame) {
    for (int32_t i = 0; i < n; ++i) frame[i] = previous[i] * window[i];
    for (int32_t i = 0; i < n; ++i) frame[n + i] = fresh[i] * window[n + i];
    for (int32_t i = 0; i < n; ++i) previous[i] = fresh[i];
}

// A synthesis step's output: the windowed first half of the inverse-transformed frame plus the
// pending tail of the previous one (a product, then a sum, each rounded); the windowed second
// half becomes the pending tail.
void OverlapAdd(const float* __restrict frame, const float* __restrict window, int32_t n,
                float* __restrict pending, float* __restrict out) {
    for (int32_t i = 0; i < n; ++i) {
        const float head = frame[i] * window[i];
        out[i] = head + pending[i];
    }
    for (int32_t i = 0; i < n; ++i) pending[i] = frame[n + i] * window[n + i];
}

}  // namespace

MdctNode::MdctNode(int32_t count) : kernel(count) {
    if (count <= 0) return;
    overlap.Allocate(count);
    coefficientBuffer.Allocate(count);
    window.Allocate(2 * count);
    KbdWindow(2 * count, kWindowShape, kWindowAlpha, window.Data());
    bins.reset(new MdctNode*[count]());
    binSlots.reset(new float*[count]());
    binCount = count;
}

void MdctNode::AttachBins(int32_t isInverted) {
    ring.SetWriteIndex(delay);
    inverted = isInverted;
    const int32_t shift = LowestSetBit(binCount);
    for (int32_t j = 0; j < binCount; ++j) {
        MdctNode* bin = bins[j];
        bin->Place(this, level + shift);
        bin->ring.SetWriteIndex(bin->delay);
    }
}

bool MdctNode::BinRuns(int32_t frames, bool reading) {
    const int32_t index = reading ? bins[0]->ring.ReadIndex() : bins[0]->ring.WriteIndex();
    bool same = true;
    for (int32_t j = 0; j < binCount; ++j) {
        const SampleRing& bin = bins[j]->ring;
        const int32_t at = reading ? bin.ReadIndex() : bin.WriteIndex();
        same = same && at == index && index + frames <= bin.Capacity();
        binSlots[inverted ? binCount - 1 - j : j] = bins[j]->ring.Slot(index);
    }
    return same;
}

void MdctNode::AdvanceBins(int32_t frames, bool reading) {
    for (int32_t j = 0; j < binCount; ++j) {
        SampleRing& bin = bins[j]->ring;
        if (reading) {
            bin.AdvanceRead(frames);
        } else {
            bin.AdvanceWrite(frames);
        }
    }
}

bool MdctAnalysisNode::ProcessBlock() {
    const int32_t n = binCount;
    if (n <= 0) return true;
    float* frame = blockBuffer.Data();
    float* coefficients = coefficientBuffer.Data();
    const int32_t frames = blockLength / n;
    const bool runs = BinRuns(frames, false);
    // The whole block at once where the form has that for this node and nothing wraps.
    if (runs && ring.ReadIndex() + blockLength <= ring.Capacity() &&
        kernels->mdctAnalysisFrames(kernel.ForwardMatrix(), window.Data(), n, kernel.Scale(),
                                    frames, ring.Slot(ring.ReadIndex()), overlap.Data(),
                                    binSlots.get())) {
        ring.AdvanceRead(blockLength);
        AdvanceBins(frames, false);
        return true;
    }
    for (int32_t f = 0; f < frames; ++f) {
        // The frame's new half straight from the ring where it does not wrap (reads move in
        // whole frames, so in the tree it never does); else through the coefficient buffer,
        // which is free until the transform.
        const float* fresh = coefficients;
        if (ring.ReadIndex() + n <= ring.Capacity()) {
            fresh = ring.Slot(ring.ReadIndex());
            ring.AdvanceRead(n);
        } else {
            ring.Read(coefficients, n);
        }
        WindowFrame(overlap.Data(), fresh, window.Data(), n, frame);
        kernel.Forward(frame, coefficients, *kernels);
        if (runs) {
            for (int32_t j = 0; j < n; ++j) binSlots[j][f] = coefficients[j];
        } else {
            for (int32_t j = 0; j < n; ++j) BinOf(j)->Push(coefficients[j]);
        }
    }
    if (runs) AdvanceBins(frames, false);
    return true;
}

// The bin nodes below have no bins of their own (their ProcessTree does nothing), so the tree
// stops here: a virtual call per bin and block would only load each bin node's object.
void MdctAnalysisNode::ProcessTree() {
    if (binCount == 0) return;
    ProcessBlock();
}

bool MdctSynthesisNode::ProcessBlock() {
    const int32_t n = binCount;
    if (n <= 0) return true;
    float* frame = blockBuffer.Data();
    float* coefficients = coefficientBuffer.Data();
    const int32_t frames = blockLength / n;
    const bool runs = BinRuns(frames, true);
    if (runs) {
        const bool direct = ring.WriteIndex() + blockLength <= ring.Capacity();
        float* out = direct ? ring.Slot(ring.WriteIndex()) : frame;
        if (kernels->mdctSynthesisFrames(kernel.ForwardMatrix(), window.Data(), n, kernel.Scale(),
                                         frames, binSlots.get(), overlap.Data(), out)) {
            if (direct) {
                ring.AdvanceWrite(blockLength);
            } else {
                ring.Write(frame, blockLength, *kernels);
            }
            AdvanceBins(frames, true);
            return true;
        }
    }
    for (int32_t f = 0; f < frames; ++f) {
        if (runs) {
            for (int32_t j = 0; j < n; ++j) coefficients[j] = binSlots[j][f];
        } else {
            for (int32_t j = 0; j < n; ++j) coefficients[j] = BinOf(j)->Pop();
        }
        kernel.Inverse(coefficients, frame, *kernels);
        // Written straight into the ring where it does not wrap, else through the coefficient
        // buffer (free again after the transform).
        const bool direct = ring.WriteIndex() + n <= ring.Capacity();
        float* out = direct ? ring.Slot(ring.WriteIndex()) : coefficients;
        OverlapAdd(frame, window.Data(), n, overlap.Data(), out);
        if (direct) {
            ring.AdvanceWrite(n);
        } else {
            ring.Write(coefficients, n, *kernels);
        }
    }
    if (runs) AdvanceBins(frames, true);
    return true;
}

void MdctSynthesisNode::ProcessTree() {
    if (binCount == 0) return;
    ProcessBlock();
}

}  // namespace pelvar
