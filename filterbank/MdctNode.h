// MDCT nodes: finer frequency resolution for the lowest part of the spectrum. An
// MdctAnalysisNode with N bins cuts the band in its ring into frames of 2N samples (hop N),
// windows them with a KBD window, transforms them and pushes coefficient k of every frame into
// bin node k; an MdctSynthesisNode pops one value per bin and frame, inverse-transforms,
// windows, overlap-adds and writes the band into its own ring. A pair delays by N samples with
// unit gain. A bin node is an MDCT node built with zero bins, used only through its ring; the
// tree owner creates it and links it with SetBin.
#ifndef PELVAR_FILTERBANK_MDCTNODE_H
#define PELVAR_FILTERBANK_MDCTNODE_H

#include <cstdint>
#include <memory>

#include "filterbank/AlignedFloats.h"
#include "filterbank/FilterNode.h"
#include "filterbank/MdctKernel.h"

namespace pelvar {

class MdctNode : public FilterNode {
public:
    // binCount N (16 or 4 for a transform node, 0 for a bin node). Throws std::bad_alloc.
    explicit MdctNode(int32_t binCount);

    void SetBin(int32_t index, MdctNode* node) { bins[index] = node; }
    MdctNode* Bin(int32_t index) const { return bins[index]; }

    // Completes the links once this node's ring exists, its delay is set and every bin is
    // filled: sets the inverted flag and gives each bin node its level (log2 N below this
    // node) and storage. Throws std::bad_alloc.
    void AttachBins(int32_t isInverted);

    const float* Window() const { return window.Data(); }
    const float* Overlap() const { return overlap.Data(); }
    const MdctKernel& Kernel() const { return kernel; }

protected:
    // Bin node of coefficient j: bins are kept in ascending frequency, so an inverted band's
    // coefficient j belongs to bin N - 1 - j.
    MdctNode* BinOf(int32_t j) const { return bins[inverted ? binCount - 1 - j : j]; }
    // When every bin's ring has the same write (analysis) or read (synthesis) index and the
    // block's `frames` values fit before its end, fills binSlots[j] with where coefficient j
    // of the block's frames goes (or comes from) and returns true; the rings' indices are
    // left for the caller to advance. Otherwise false: value by value through Push and Pop.
    bool BinRuns(int32_t frames, bool reading);
    void AdvanceBins(int32_t frames, bool reading);

    MdctKernel kernel;
    AlignedFloats overlap;            // analysis: previous N inputs; synthesis: pending tail
    AlignedFloats window;             // 2N points
    AlignedFloats coefficientBuffer;  // N coefficients of the current frame
    std::unique_ptr<MdctNode*[]> bins;
    std::unique_ptr<float*[]> binSlots;  // by coefficient, see BinRuns
};

class MdctAnalysisNode : public MdctNode {
public:
    explicit MdctAnalysisNode(int32_t binCount) : MdctNode(binCount) {}

    bool ProcessBlock() override;
    void ProcessTree() override;
};

class MdctSynthesisNode : public MdctNode {
public:
    explicit MdctSynthesisNode(int32_t binCount) : MdctNode(binCount) { spanReads = true; }

    bool ProcessBlock() override;
    void ProcessTree() override;
};

}  // namespace pelvar

#endif
