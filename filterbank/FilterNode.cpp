/*
 * Links nodes into a tree, sizes their storage by level and passes sample copies to the ring with
 * the node's current kernels.
 */
#include "filterbank/FilterNode.h"

#include "platform/KernelChoice.h"

namespace pelvar {

// An unplaced node is its own parent, so a root is not marked by null.
FilterNode::FilterNode() : kernels(&ChosenKernels()), parent(this) {}

FilterNode::~FilterNode() = default;

void FilterNode::AllocateStorage() {
    // At level 3, 512 >> 3 gives blocks of 64 and a ring of 2048.
    blockLength = kHopLength >> level;
    ring.Allocate(kRingBlocks * blockLength);
    blockBuffer.Allocate(blockLength);
}

void FilterNode::Place(FilterNode* newParent, int32_t newLevel) {
    parent = newParent;
    level = newLevel;
    AllocateStorage();
}

void FilterNode::Split(FilterNode* first, FilterNode* second) {
    firstChild = first;
    secondChild = second;
    if (!ring.IsAllocated()) AllocateStorage();
    first->Place(this, level + 1);
    second->Place(this, level + 1);
}

void FilterNode::SetDelay(int32_t samples) {
    delay = samples;
    // The read index stays put, so the zeros are read first.
    ring.SetWriteIndex(samples);
}

void FilterNode::Write(const float* source, int32_t count) {
    ring.Write(source, count, *kernels);
}

void FilterNode::Read(float* destination, int32_t count) {
    ring.Read(destination, count, *kernels);
}

}  // namespace pelvar
