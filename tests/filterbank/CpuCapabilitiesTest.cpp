/*
 * Feeds a scripted CPUID to the capability decoder and checks both the flags it returns and the
 * leaves it asks for, then checks the probe of the real processor and the scoped switch to scalar
 * kernels. The decoder calls back with just a leaf and a register array, so the script reaches the
 * callback through a pointer at namespace scope, which has to be set before a decode.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filterbank/KernelChoice.h"
#include "platform/CpuCapabilities.h"

namespace pelvar {
namespace {

// A scripted processor: the EDX words of leaf 1 and leaf 0x80000001, the highest extended
// leaf, and a log of the leaves asked for.
struct FakeProcessor {
    uint32_t leaf1Edx = 0;
    uint32_t highestExtendedLeaf = 0;
    uint32_t extendedEdx = 0;
    std::vector<uint32_t> asked;
};
FakeProcessor* current = nullptr;

void FakeCpuid(uint32_t leaf, uint32_t registers[4]) {
    current->asked.push_back(leaf);
    // Zeroed first, so that a leaf or register outside the script reads as no feature instead of
    // whatever the caller's array held.
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
    if (leaf == 1) registers[3] = current->leaf1Edx;
    if (leaf == 0x80000000u) registers[0] = current->highestExtendedLeaf;
    if (leaf == 0x80000001u) registers[3] = current->extendedEdx;
}

constexpr uint32_t kMmxBit = 1u << 23, kSseBit = 1u << 25, kSse2Bit = 1u << 26;
constexpr uint32_t k3dnowBit = 1u << 31, k3dnowExtBit = 1u << 30, kMmxExtBit = 1u << 22;

struct ProbeCase {
    const char* name;
    bool hasCpuid;
    uint32_t leaf1Edx, highestExtendedLeaf, extendedEdx;
    uint32_t expected;
    bool asksExtendedFeatures;
};

// The third case puts the highest leaf one short of 0x80000001 yet still scripts the 3DNow bit
// there, so a decoder without the range check would return CPU_3DNOW as well. In the last case the
// known bits are the only ones clear, and the result must be 0.
constexpr ProbeCase kProbeCases[] = {
    {"no CPUID", false, kMmxBit | kSseBit, 0x80000001u, k3dnowBit, 0, false},
    {"SSE without SSE2", true, kMmxBit | kSseBit, 0x80000001u, 0, CPU_MMX | CPU_SSE, true},
    {"highest extended leaf exactly 0x80000000", true, kMmxBit | kSseBit | kSse2Bit, 0x80000000u,
     k3dnowBit, CPU_MMX | CPU_SSE | CPU_SSE2, false},
    {"extended range reported as garbage below 0x80000000", true, kSseBit, 0x00000005u, k3dnowBit,
     CPU_SSE, false},
    {"every flag", true, kMmxBit | kSseBit | kSse2Bit, 0x80000008u,
     k3dnowBit | k3dnowExtBit | kMmxExtBit,
     CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_3DNOW | CPU_3DNOW_EXT | CPU_MMX_EXT, true},
    {"unrelated bits ignored", true, ~(kMmxBit | kSseBit | kSse2Bit), 0x80000001u,
     ~(k3dnowBit | k3dnowExtBit | kMmxExtBit), 0, true},
};

TEST(CpuCapabilities, DecodesFlagsAndAsksExtendedLeafOnlyWhenPresent) {
    for (const ProbeCase& c : kProbeCases) {
        SCOPED_TRACE(c.name);
        FakeProcessor processor{c.leaf1Edx, c.highestExtendedLeaf, c.extendedEdx, {}};
        current = &processor;
        EXPECT_EQ(DecodeCpuCapabilities(c.hasCpuid, FakeCpuid), c.expected);
        bool askedExtended = false;
        for (uint32_t leaf : processor.asked) askedExtended |= leaf == 0x80000001u;
        EXPECT_EQ(askedExtended, c.asksExtendedFeatures);
        if (!c.hasCpuid) {
            EXPECT_TRUE(processor.asked.empty());
        }
    }
    // The processors lived on the loop's stack, so the pointer must not outlive them.
    current = nullptr;
}

TEST(CpuCapabilities, RealProbeIsStableAndConsistentWithThisBuild) {
    const uint32_t flags = CpuCapabilities();
    EXPECT_EQ(CpuCapabilities(), flags);
    EXPECT_EQ(flags & ~0x3Fu, 0u) << "unassigned bits must stay 0";
#if defined(__x86_64__) || defined(_M_X64)
    // Every 64-bit x86 processor has SSE and SSE2.
    EXPECT_EQ(flags & (CPU_SSE | CPU_SSE2), CPU_SSE | CPU_SSE2);
#elif !PELVAR_HAVE_SSE
    EXPECT_EQ(flags, 0u);
#endif
}

TEST(KernelChoice, ScopedScalarKernelsNestsAndRestores) {
    const bool vector = VectorKernelsAllowed();
    EXPECT_EQ(vector, PELVAR_HAVE_SSE && (CpuCapabilities() & CPU_SSE) != 0);
    {
        ScopedScalarKernels outer;
        EXPECT_FALSE(VectorKernelsAllowed());
        {
            ScopedScalarKernels inner;
            EXPECT_FALSE(VectorKernelsAllowed());
        }
        // The inner guard has ended while the outer one still holds: a guard that simply
        // re-enabled vector kernels on exit would fail here on a machine that has them.
        EXPECT_FALSE(VectorKernelsAllowed());
    }
    EXPECT_EQ(VectorKernelsAllowed(), vector);
}

}  // namespace
}  // namespace pelvar
