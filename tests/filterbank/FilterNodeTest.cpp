/*
 * Checks the ring buffer that holds a tree node's samples, and what the nodes do with it. The ring
 * tests drive the write and read indices up to and across the physical end, and compare the
 * available copy forms with the scalar one. The node tests first hang nodes below a parent with
 * Split, which is what gives them storage, and then look at delay, sizes, links and the behaviour
 * of leaves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filterbank/FilterNode.h"
#include "filterbank/QmfNode.h"
#include "filterbank/SampleRing.h"
#include "support/KernelForms.h"

namespace pelvar {
namespace {

// Neighbouring values differ by 1 and small whole numbers are exact in float, so the value found
// in a slot tells which sample landed there and can be compared with EXPECT_EQ.
std::vector<float> Ramp(int32_t count, float start) {
    std::vector<float> values(count);
    for (int32_t i = 0; i < count; ++i) values[i] = start + static_cast<float>(i);
    return values;
}

TEST(SampleRing, WriteEndingAtThePhysicalEndWrapsTheIndexToZero) {
    SampleRing ring;
    ring.Allocate(64);
    const std::vector<float> a = Ramp(64, 1.0f);
    ring.Write(a.data(), 64, ChosenKernels());
    EXPECT_EQ(ring.WriteIndex(), 0);
    const std::vector<float> b = Ramp(3, 100.0f);
    ring.Write(b.data(), 3, ChosenKernels());
    EXPECT_EQ(ring.WriteIndex(), 3);
    EXPECT_EQ(*ring.Slot(0), 100.0f);
    EXPECT_EQ(*ring.Slot(2), 102.0f);
    EXPECT_EQ(*ring.Slot(3), 4.0f) << "the rest of the first pass is untouched";
}

TEST(SampleRing, WrappingWriteAndReadSplitAtTheEnd) {
    // c slots before the end, count samples: c at the end, count - c from slot 0.
    struct WrapCase {
        int32_t start, count;
    };
    for (const WrapCase c :
         {WrapCase{60, 10}, WrapCase{63, 2}, WrapCase{1, 64}, WrapCase{48, 32}}) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count);
        SampleRing ring;
        ring.Allocate(64);
        // Writing and reading back the filler moves both indices to the start slot and leaves the
        // ring empty. The -1 it leaves behind cannot be mistaken for ramp data.
        std::vector<float> skip(c.start, -1.0f);
        ring.Write(skip.data(), c.start, ChosenKernels());
        ring.Read(skip.data(), c.start);
        const std::vector<float> data = Ramp(c.count, 1.0f);
        ring.Write(data.data(), c.count, ChosenKernels());
        // For start 60 and count 10, four samples fit before the end: slot 63 gets 4, slot 0 gets
        // 5, and the write index stops at 6. Start 1 with count 64 fills the whole ring, so the
        // write index comes back to where it began.
        const int32_t atEnd = 64 - c.start;
        EXPECT_EQ(ring.WriteIndex(), (c.count - atEnd) % 64);
        EXPECT_EQ(*ring.Slot(63), static_cast<float>(atEnd));
        EXPECT_EQ(*ring.Slot(0), static_cast<float>(atEnd + 1));
        std::vector<float> back(c.count);
        ring.Read(back.data(), c.count);
        EXPECT_EQ(back, data);
        EXPECT_EQ(ring.ReadIndex(), ring.WriteIndex());
    }
}

TEST(SampleRing, PushAndPopWrapAndMixWithBlockOperations) {
    SampleRing ring;
    ring.Allocate(32);
    std::vector<float> filler(31, 0.0f);
    ring.Write(filler.data(), 31, ChosenKernels());
    ring.Read(filler.data(), 31);
    // The four pushes land in slots 31, 0, 1 and 2, leaving the write index at 3. The pop then
    // takes slot 31 and wraps the read index, so the block read starts at slot 0.
    for (int32_t i = 0; i < 4; ++i) ring.Push(static_cast<float>(i + 1));
    EXPECT_EQ(ring.WriteIndex(), 3);
    EXPECT_EQ(ring.Pop(), 1.0f);
    EXPECT_EQ(ring.ReadIndex(), 0);
    std::vector<float> rest(3);
    ring.Read(rest.data(), 3);
    EXPECT_EQ(rest, (std::vector<float>{2.0f, 3.0f, 4.0f}));
}

TEST(SampleRing, VectorCopyLeavesTheSameContentsAsTheScalarCopy) {
    // Aligned and unaligned sources and destinations, counts that are and are not multiples
    // of 16, in every form this machine has.
    alignas(16) float storage[100];
    for (int32_t i = 0; i < 100; ++i) storage[i] = 0.5f * static_cast<float>(i) - 7.0f;
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t sourceOffset : {0, 1}) {
            const float* source = storage + sourceOffset;
            for (int32_t offset : {0, 3, 4, 16}) {
                for (int32_t count : {16, 48, 96, 20}) {
                    SCOPED_TRACE(testing::Message()
                                 << form->name << ", source offset " << sourceOffset << ", offset "
                                 << offset << ", count " << count);
                    SampleRing vector;
                    SampleRing scalar;
                    // The largest offset plus the largest count is 112, so no write here wraps in
                    // 128 slots and a difference comes from the copy itself. Comparing all 128
                    // slots also catches a form that writes past its count.
                    vector.Allocate(128);
                    scalar.Allocate(128);
                    vector.SetWriteIndex(offset);
                    scalar.SetWriteIndex(offset);
                    vector.Write(source, count, *form);
                    scalar.Write(source, count, pelvar_test::ScalarKernels());
                    EXPECT_EQ(vector.WriteIndex(), scalar.WriteIndex());
                    for (int32_t i = 0; i < 128; ++i) {
                        ASSERT_EQ(*vector.Slot(i), *scalar.Slot(i)) << i;
                    }
                }
            }
        }
    }
}

TEST(SampleRing, OversizedWriteStaysInsideTheStorage) {
    // Beyond what the tree ever does: the newest samples survive, nothing outside is touched.
    SampleRing ring;
    ring.Allocate(16);
    const std::vector<float> data = Ramp(40, 1.0f);
    ring.Write(data.data(), 40, ChosenKernels());
    // Sample i belongs in slot i % 16. The last value, 40, has index 39 and lands in slot 7; the
    // oldest survivor, 25, has index 24 and sits in slot 8, just after it.
    EXPECT_EQ(ring.WriteIndex(), 40 % 16);
    EXPECT_EQ(*ring.Slot(7), 40.0f);
    EXPECT_EQ(*ring.Slot(8), 25.0f);
}

TEST(FilterNode, SetDelayPrefillsZerosAheadOfTheData) {
    QmfAnalysisNode root(32);
    QmfAnalysisNode low(32);
    QmfAnalysisNode high(32);
    root.Split(&low, &high);
    // The delay follows Split because the zeros go into the ring that Split gives the node.
    low.SetDelay(7);
    const std::vector<float> data = Ramp(10, 1.0f);
    low.Write(data.data(), 10);
    // Filled with -1 so that the seven zeros checked below must have come out of the ring.
    std::vector<float> back(17, -1.0f);
    low.Read(back.data(), 17);
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(back[i], 0.0f) << i;
    EXPECT_EQ(std::vector<float>(back.begin() + 7, back.end()), data);
    EXPECT_EQ(low.Delay(), 7);
}

TEST(FilterNode, SplitAllocatesZeroedStorageOneLevelDown) {
    QmfAnalysisNode root(32);
    QmfAnalysisNode a(32), b(32), c(32), d(32);
    EXPECT_FALSE(root.Ring().IsAllocated());
    // A node that hangs below no other is its own parent, not one with a null parent.
    EXPECT_EQ(root.Parent(), &root);
    root.Split(&a, &b);
    // A ring holds 32 blocks. The root's block is 512 samples and a child's is half of that, 256.
    EXPECT_EQ(root.Ring().Capacity(), 32 * 512);
    EXPECT_EQ(root.BlockLength(), 512);
    for (const QmfAnalysisNode* child : {&a, &b}) {
        EXPECT_EQ(child->Level(), 1);
        EXPECT_EQ(child->BlockLength(), 256);
        EXPECT_EQ(child->Ring().Capacity(), 32 * 256);
        EXPECT_EQ(child->Parent(), &root);
        for (int32_t i = 0; i < child->Ring().Capacity(); ++i)
            ASSERT_EQ(*child->Ring().Slot(i), 0.0f);
    }
    EXPECT_EQ(root.FirstChild(), &a);
    EXPECT_EQ(root.SecondChild(), &b);

    // A node that already has storage keeps it (and its contents) when split again.
    const float marker = 3.0f;
    root.Write(&marker, 1);
    const float* storage = root.Ring().Slot(0);
    root.Split(&c, &d);
    // A reallocation would be likely to change the pointer, and clearing the storage in place
    // would wipe the marker, so both are checked.
    EXPECT_EQ(root.Ring().Slot(0), storage);
    EXPECT_EQ(*root.Ring().Slot(0), marker);
    EXPECT_EQ(c.Ring().Capacity(), 32 * 256);
}

TEST(FilterNode, LeavesStopTheTreeWalk) {
    QmfAnalysisNode analysisLeaf(32);
    QmfSynthesisNode synthesisLeaf(32);
    QmfAnalysisNode aRoot(32), aOther(32);
    QmfSynthesisNode sRoot(32), sOther(32);
    aRoot.Split(&analysisLeaf, &aOther);
    sRoot.Split(&synthesisLeaf, &sOther);
    // 256 samples are one full block at level 1, so a leaf that refuses to process does so for
    // lack of children and not for lack of data.
    const std::vector<float> data = Ramp(256, 1.0f);
    analysisLeaf.Write(data.data(), 256);
    synthesisLeaf.Write(data.data(), 256);

    EXPECT_FALSE(analysisLeaf.ProcessBlock());
    EXPECT_FALSE(synthesisLeaf.ProcessBlock());
    analysisLeaf.ProcessTree();
    synthesisLeaf.ProcessTree();
    for (const FilterNode* leaf :
         {static_cast<FilterNode*>(&analysisLeaf), static_cast<FilterNode*>(&synthesisLeaf)}) {
        EXPECT_EQ(leaf->Ring().ReadIndex(), 0);
        EXPECT_EQ(leaf->Ring().WriteIndex(), 256);
        EXPECT_EQ(*leaf->Ring().Slot(255), 256.0f);
    }
}

// Every form's ring copy against the scalar one: runs of every length up to a few vectors,
// from aligned and unaligned sources into aligned and unaligned destinations, nothing written
// past the run.
TEST(SampleRing, EveryFormCopiesExactlyTheRun) {
    AlignedFloats source;
    source.Allocate(80);
    for (int32_t i = 0; i < 80; ++i) source[i] = static_cast<float>(i) + 0.5f;
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t from : {0, 1, 4}) {
            // Offset 4 is a whole step for a four-float vector but half a step for an eight-float
            // one, so it tells the two widths apart.
            for (int32_t to : {0, 3, 4}) {
                for (int32_t count = 0; count <= 40; ++count) {
                    SCOPED_TRACE(testing::Message() << form->name << ", " << count << " from "
                                                    << from << " to " << to);
                    AlignedFloats copied;
                    copied.Allocate(64);
                    form->copySamples(copied.Data() + to, source.Data() + from, count);
                    for (int32_t i = 0; i < 64; ++i) {
                        // For a run from 1 to 3, slot 5 must hold source[3], which is 3.5. No
                        // source value is 0, so a stray write outside the run cannot pass for
                        // untouched storage, and a count of 0 must leave all 64 slots at zero.
                        const bool inRun = i >= to && i < to + count;
                        ASSERT_EQ(copied[i], inRun ? source[from + i - to] : 0.0f) << i;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace pelvar
