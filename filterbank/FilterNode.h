// Base of every stage of the per-channel filter bank. A node owns a SampleRing and a block
// buffer (both allocated when the node joins a tree, through Split or AttachBins) and knows
// its place in a tree of two-way splits. Analysis nodes read their input from their own ring
// and write their outputs into their children's rings; synthesis nodes read from their
// children's rings and write into their own. A node at level L works on blocks of 512 >> L
// samples and its ring holds 32 blocks. Links to children and parent never own: the tree
// owner creates and destroys every node.
#ifndef PELVAR_FILTERBANK_FILTERNODE_H
#define PELVAR_FILTERBANK_FILTERNODE_H

#include <cstdint>

#include "filterbank/AlignedFloats.h"
#include "filterbank/SampleRing.h"
#include "platform/FrameGeometry.h"
#include "platform/KernelTable.h"

namespace pelvar {

constexpr int32_t kRingBlocks = 32;  // ring capacity in blocks

class FilterNode {
public:
    // Runs the kernels of ChosenKernels() until SetKernels says otherwise.
    FilterNode();
    virtual ~FilterNode();
    FilterNode(const FilterNode&) = delete;
    FilterNode& operator=(const FilterNode&) = delete;

    // Contiguous room (analysis: from the write position) or contiguous samples (synthesis:
    // from the read position) up to the physical end of the ring; lets a parent write or read
    // a child's ring in place. Inline, not virtual: a parent asks its children every block.
    int32_t SpanLength() const { return spanReads ? ReadSpanLength() : WriteSpanLength(); }
    float* SpanStart() { return spanReads ? ReadSpanStart() : WriteSpanStart(); }
    void SpanAdvance(int32_t count) {
        if (spanReads) {
            ring.AdvanceRead(count);
        } else {
            ring.AdvanceWrite(count);
        }
    }
    // The opposite side in place, where the tree's owner takes a leaf's samples (analysis:
    // from the read position) or gives it samples (synthesis: room from the write position),
    // up to the physical end of the ring.
    int32_t OwnerSpanLength() const { return spanReads ? WriteSpanLength() : ReadSpanLength(); }
    float* OwnerSpanStart() { return spanReads ? WriteSpanStart() : ReadSpanStart(); }
    void OwnerSpanAdvance(int32_t count) {
        if (spanReads) {
            ring.AdvanceWrite(count);
        } else {
            ring.AdvanceRead(count);
        }
    }
    // One block; false, with nothing changed, when the node cannot process (a QMF node without
    // children).
    virtual bool ProcessBlock() = 0;
    // Analysis: this block, then the children. Synthesis: the children, then this block.
    virtual void ProcessTree() = 0;

    // Makes `first` and `second` the children, one level down, and allocates their storage
    // (and this node's, when it is a root without storage yet). Never changes a delay.
    // Throws std::bad_alloc when storage cannot be allocated.
    void Split(FilterNode* first, FilterNode* second);
    void SetId(int32_t value) { id = value; }
    // The kernel form of this node's blocks and ring copies from the next block on; a form
    // may change between any two blocks.
    void SetKernels(const KernelTable& table) { kernels = &table; }
    // Pre-fills the (still all-zero) ring with `samples` zeros ahead of the first data.
    void SetDelay(int32_t samples);
    int32_t BlockLength() const { return blockLength; }

    void Write(const float* source, int32_t count);
    void Read(float* destination, int32_t count);
    void Push(float value) { ring.Push(value); }
    float Pop() { return ring.Pop(); }

    int32_t Id() const { return id; }
    int32_t Delay() const { return delay; }
    int32_t Level() const { return level; }
    int32_t BinCount() const { return binCount; }
    bool IsInverted() const { return inverted != 0; }
    void SetInverted(bool value) { inverted = value ? 1 : 0; }
    FilterNode* FirstChild() const { return firstChild; }
    FilterNode* SecondChild() const { return secondChild; }
    FilterNode* Parent() const { return parent; }
    const SampleRing& Ring() const { return ring; }

protected:
    // Joins a tree below `newParent` at `newLevel`: block length, ring of 32 blocks (zeros),
    // block buffer. Indices are left as they are.
    void Place(FilterNode* newParent, int32_t newLevel);
    void AllocateStorage();

    // Span operations of the two sides.
    int32_t WriteSpanLength() const { return ring.Capacity() - ring.WriteIndex(); }
    float* WriteSpanStart() { return ring.Slot(ring.WriteIndex()); }
    int32_t ReadSpanLength() const { return ring.Capacity() - ring.ReadIndex(); }
    float* ReadSpanStart() { return ring.Slot(ring.ReadIndex()); }

    SampleRing ring;
    AlignedFloats blockBuffer;
    const KernelTable* kernels;
    int32_t delay = 0;
    int32_t level = 0;
    int32_t blockLength = 0;
    int32_t id = 0;
    FilterNode* firstChild = nullptr;
    FilterNode* secondChild = nullptr;
    FilterNode* parent;
    int32_t binCount = 0;
    int32_t inverted = 0;
    bool spanReads = false;  // the side a parent works on in place: synthesis nodes' reads
};

}  // namespace pelvar

#endif
