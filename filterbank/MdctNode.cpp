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

}  // namespace

MdctNode::MdctNode(int32_t count) : kernel(count) {
    if (count <= 0) return;
    overlap.Allocate(count);
    coefficientBuffer.Allocate(count);
    window.Allocate(2 * count);
    KbdWindow(2 * count, kWindowShape, kWindowAlpha, window.Data());
    bins.reset(new MdctNode*[count]());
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

bool MdctAnalysisNode::ProcessBlock() {
    const int32_t n = binCount;
    if (n <= 0) return true;
    float* frame = blockBuffer.Data();
    for (int32_t f = 0; f < blockLength / n; ++f) {
        for (int32_t i = 0; i < n; ++i) frame[i] = overlap[i];
        ring.Read(frame + n, n);
        for (int32_t i = 0; i < n; ++i) overlap[i] = frame[n + i];
        for (int32_t i = 0; i < 2 * n; ++i) frame[i] *= window[i];
        kernel.Forward(frame, coefficientBuffer.Data(), *kernels);
        for (int32_t j = 0; j < n; ++j) BinOf(j)->Push(coefficientBuffer[j]);
    }
    return true;
}

void MdctAnalysisNode::ProcessTree() {
    if (binCount == 0) return;
    ProcessBlock();
    for (int32_t j = 0; j < binCount; ++j) bins[j]->ProcessTree();
}

bool MdctSynthesisNode::ProcessBlock() {
    const int32_t n = binCount;
    if (n <= 0) return true;
    float* frame = blockBuffer.Data();
    for (int32_t f = 0; f < blockLength / n; ++f) {
        for (int32_t j = 0; j < n; ++j) coefficientBuffer[j] = BinOf(j)->Pop();
        kernel.Inverse(coefficientBuffer.Data(), frame, *kernels);
        for (int32_t i = 0; i < 2 * n; ++i) frame[i] *= window[i];
        for (int32_t i = 0; i < n; ++i) frame[i] += overlap[i];
        for (int32_t i = 0; i < n; ++i) overlap[i] = frame[n + i];
        ring.Write(frame, n, *kernels);
    }
    return true;
}

void MdctSynthesisNode::ProcessTree() {
    if (binCount == 0) return;
    for (int32_t j = 0; j < binCount; ++j) bins[j]->ProcessTree();
    ProcessBlock();
}

}  // namespace pelvar
