/*
 * Checks how processor features are decoded from CPUID words, and that the kernel table in use
 * follows from them. The decoders are handed the CPUID query, and for the wide forms the XCR0
 * read, as functions, so scripted words can stand in for hardware. Those functions take no context
 * argument, so a test must point a file-level pointer at its scripted processor before it calls a
 * decoder, and clears it afterwards. The last two tests query the real machine, so they compare
 * answers with each other and with the build macros.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/CpuCapabilities.h"
#include "platform/KernelChoice.h"
#include "platform/forms/Forms.h"

namespace pelvar {
namespace {

// A scripted processor: the EDX words of leaf 1 and leaf 0x80000001, the highest extended
// leaf, and a log of the leaves asked for.
struct FakeProcessor {
    uint32_t leaf1Edx = 0;
    uint32_t highestExtendedLeaf = 0;
    uint32_t extendedEdx = 0;
    // Leaves in the order queried; a wrong query shows here even when the decoded flags come out
    // right.
    std::vector<uint32_t> asked;
};
FakeProcessor* current = nullptr;

// Clears all four registers first, so a leaf that is not scripted reads as having no features. It
// answers leaf 0x80000001 even when the highest extended leaf is lower; respecting that limit is
// left to the decoder.
void FakeCpuid(uint32_t leaf, uint32_t registers[4]) {
    current->asked.push_back(leaf);
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
    if (leaf == 1) registers[3] = current->leaf1Edx;
    if (leaf == 0x80000000u) registers[0] = current->highestExtendedLeaf;
    if (leaf == 0x80000001u) registers[3] = current->extendedEdx;
}

// These three are bits of leaf 1's EDX; the three below are bits of leaf 0x80000001's EDX.
constexpr uint32_t kMmxBit = 1u << 23, kSseBit = 1u << 25, kSse2Bit = 1u << 26;
constexpr uint32_t k3dnowBit = 1u << 31, k3dnowExtBit = 1u << 30, kMmxExtBit = 1u << 22;

struct ProbeCase {
    const char* name;
    bool hasCpuid;
    uint32_t leaf1Edx, highestExtendedLeaf, extendedEdx;
    uint32_t expected;
    // Whether leaf 0x80000001 must be queried. Asking 0x80000000 for the limit does not count.
    bool asksExtendedFeatures;
};

// Rows that must not reach leaf 0x80000001 still script the 3DNow bit there, so a decoder that
// read it would return a wrong value too. With a limit of 0x80000000, for example, the expected
// flags stop at SSE2. The last row sets every bit except the six known ones and must give 0.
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
        // A new processor for each case, so the log starts empty.
        FakeProcessor processor{c.leaf1Edx, c.highestExtendedLeaf, c.extendedEdx, {}};
        current = &processor;
        EXPECT_EQ(DecodeCpuCapabilities(c.hasCpuid, FakeCpuid), c.expected);
        bool askedExtended = false;
        for (uint32_t leaf : processor.asked) askedExtended |= leaf == 0x80000001u;
        EXPECT_EQ(askedExtended, c.asksExtendedFeatures);
        // Without CPUID the instruction itself would fault, so not even the query for the highest
        // leaf is allowed.
        if (!c.hasCpuid) {
            EXPECT_TRUE(processor.asked.empty());
        }
    }
    current = nullptr;
}

// A scripted processor for the AVX2+FMA query: highest standard leaf, leaf 1 ECX, leaf 7 EBX
// and the XCR0 word the operating system has set.
struct FakeWideProcessor {
    uint32_t highestLeaf, leaf1Ecx, leaf7Ebx;
    uint64_t xcr0;
};
const FakeWideProcessor* wide = nullptr;
// Set by FakeXcr0 and never cleared by it, so a test must reset it before checking that no read
// took place.
bool xcr0Read = false;

// Leaf 7 is answered whatever highestLeaf says, so the "no leaf 7" rows can only fail through the
// decoder's own check of leaf 0.
void FakeWideCpuid(uint32_t leaf, uint32_t registers[4]) {
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
    if (leaf == 0) registers[0] = wide->highestLeaf;
    if (leaf == 1) registers[2] = wide->leaf1Ecx;
    if (leaf == 7) registers[1] = wide->leaf7Ebx;
}
uint64_t FakeXcr0() {
    xcr0Read = true;
    return wide->xcr0;
}

constexpr uint32_t kFmaBit = 1u << 12, kOsxsaveBit = 1u << 27, kAvxBit = 1u << 28;
constexpr uint32_t kAvx2Bit = 1u << 5;
constexpr uint32_t kAllEcx = kFmaBit | kOsxsaveBit | kAvxBit;

TEST(CpuCapabilities, Avx2FmaNeedsProcessorAndOperatingSystemSupport) {
    struct Case {
        const char* name;
        bool hasCpuid;
        FakeWideProcessor processor;
        bool expected;
    };
    // XCR0 bit 1 stands for XMM state and bit 2 for YMM, and both are needed: 0x7 has them, 0x3
    // lacks bit 2 and 0x4 lacks bit 1. The "no AVX2" row sets every other EBX bit, so a test for
    // merely nonzero EBX would be caught.
    const Case cases[] = {
        {"everything present", true, {7, kAllEcx, kAvx2Bit, 0x7}, true},
        {"no CPUID", false, {7, kAllEcx, kAvx2Bit, 0x7}, false},
        {"no leaf 7", true, {6, kAllEcx, kAvx2Bit, 0x7}, false},
        {"no FMA", true, {7, kOsxsaveBit | kAvxBit, kAvx2Bit, 0x7}, false},
        {"no AVX", true, {7, kFmaBit | kOsxsaveBit, kAvx2Bit, 0x7}, false},
        {"no AVX2", true, {0xd, kAllEcx, ~kAvx2Bit, 0x7}, false},
        {"OS does not save YMM", true, {7, kAllEcx, kAvx2Bit, 0x3}, false},
        {"OS does not save XMM", true, {7, kAllEcx, kAvx2Bit, 0x4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wide = &c.processor;
        EXPECT_EQ(DecodeAvx2Fma(c.hasCpuid, FakeWideCpuid, FakeXcr0), c.expected);
    }
    // XGETBV faults where the OS has not enabled XSAVE, so it must not run then.
    const FakeWideProcessor noOsxsave{7, kFmaBit | kAvxBit, kAvx2Bit, 0x7};
    wide = &noOsxsave;
    xcr0Read = false;
    EXPECT_FALSE(DecodeAvx2Fma(true, FakeWideCpuid, FakeXcr0));
    EXPECT_FALSE(xcr0Read);
    wide = nullptr;
}

constexpr uint32_t kAvx512FBit = 1u << 16;
constexpr uint64_t kXcr0Zmm = 0xe7;  // x87, XMM, YMM, opmasks, ZMM0-15 upper halves, ZMM16-31

TEST(CpuCapabilities, Avx512NeedsTheProcessorAndTheSavedZmmState) {
    struct Case {
        const char* name;
        bool hasCpuid;
        FakeWideProcessor processor;
        bool expected;
    };
    // The last four rows each clear one state bit of 0xe7: without the opmasks, for example, it is
    // 0xc7. Any nonzero overlap with the mask is therefore not enough; all the bits must be set.
    const Case cases[] = {
        {"everything present", true, {7, kAllEcx, kAvx512FBit | kAvx2Bit, kXcr0Zmm}, true},
        {"no CPUID", false, {7, kAllEcx, kAvx512FBit, kXcr0Zmm}, false},
        {"no leaf 7", true, {6, kAllEcx, kAvx512FBit, kXcr0Zmm}, false},
        {"no AVX-512F", true, {7, kAllEcx, ~kAvx512FBit, kXcr0Zmm}, false},
        {"OS saves YMM only", true, {7, kAllEcx, kAvx512FBit, 0x7}, false},
        {"OS does not save the opmasks", true, {7, kAllEcx, kAvx512FBit, kXcr0Zmm & ~0x20u}, false},
        {"OS does not save the upper halves",
         true,
         {7, kAllEcx, kAvx512FBit, kXcr0Zmm & ~0x40u},
         false},
        {"OS does not save ZMM16-31", true, {7, kAllEcx, kAvx512FBit, kXcr0Zmm & ~0x80u}, false},
        {"OS does not save YMM", true, {7, kAllEcx, kAvx512FBit, kXcr0Zmm & ~0x4u}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wide = &c.processor;
        EXPECT_EQ(DecodeAvx512(c.hasCpuid, FakeWideCpuid, FakeXcr0), c.expected);
    }
    const FakeWideProcessor noOsxsave{7, kFmaBit | kAvxBit, kAvx512FBit, kXcr0Zmm};
    wide = &noOsxsave;
    // The cases above have already read XCR0, so the flag is stale here.
    xcr0Read = false;
    EXPECT_FALSE(DecodeAvx512(true, FakeWideCpuid, FakeXcr0));
    EXPECT_FALSE(xcr0Read);
    wide = nullptr;
}

// Each form's table is there exactly when this build compiled it and this processor runs it,
// says which form it is, and the choice is the widest of them.
TEST(KernelChoice, ChoosesTheWidestFormThisBuildAndProcessorHave) {
    const KernelTable* scalar = KernelsFor(KernelForm::kScalar);
    const KernelTable* sse = KernelsFor(KernelForm::kSse);
    // Hides the file-level pointer of the same name within this test.
    const KernelTable* wide = KernelsFor(KernelForm::kAvx2Fma);
    const KernelTable* neon = KernelsFor(KernelForm::kNeon);
    const KernelTable* avx512 = KernelsFor(KernelForm::kAvx512);
    ASSERT_NE(scalar, nullptr);
    EXPECT_EQ(sse != nullptr, PELVAR_HAVE_SSE && (CpuCapabilities() & CPU_SSE) != 0);
    // Each x86 form also requires the narrower one: no SSE table means no AVX2 table, and that in
    // turn rules out AVX-512.
    EXPECT_EQ(wide != nullptr, PELVAR_HAVE_AVX2 && sse != nullptr && CpuHasAvx2Fma());
    EXPECT_EQ(avx512 != nullptr, PELVAR_HAVE_AVX512 && wide != nullptr && CpuHasAvx512());
    EXPECT_EQ(neon != nullptr, PELVAR_HAVE_NEON == 1);  // every AArch64 processor has NEON
    const KernelTable* wasm = KernelsFor(KernelForm::kWasmSimd);
    for (const KernelTable* table : {scalar, sse, wide, avx512, neon, wasm}) {
        if (table == nullptr) continue;
        SCOPED_TRACE(table->name);
        // Looking a table up by the form it claims must lead back to the same table, which catches
        // one filed under the wrong form.
        EXPECT_EQ(KernelsFor(table->form), table);
        EXPECT_TRUE(IsComplete(*table));  // no entry left null by a table older than its struct
    }
    EXPECT_EQ(scalar->form, KernelForm::kScalar);
    // SSE and NEON belong to different architectures, so at most one of them is present.
    const KernelTable* vector = neon != nullptr ? neon : sse;
    const KernelTable* widest = avx512 != nullptr   ? avx512
                                : wide != nullptr   ? wide
                                : vector != nullptr ? vector
                                                    : scalar;
    // Compares addresses: the choice must be that very table, not an equal copy.
    EXPECT_EQ(&ChosenKernels(), widest);
}

TEST(CpuCapabilities, RealProbeIsStableAndConsistentWithThisBuild) {
    const uint32_t flags = CpuCapabilities();
    EXPECT_EQ(CpuCapabilities(), flags);
    // 0x3F leaves room for six flags, as many as the "every flag" case expects.
    EXPECT_EQ(flags & ~0x3Fu, 0u) << "unassigned bits must stay 0";
#if defined(__x86_64__) || defined(_M_X64)
    // Every 64-bit x86 processor has SSE and SSE2.
    EXPECT_EQ(flags & (CPU_SSE | CPU_SSE2), CPU_SSE | CPU_SSE2);
#elif !PELVAR_X86
    // The flags describe x86 features, so other processors must report none.
    EXPECT_EQ(flags, 0u);
#endif
}

}  // namespace
}  // namespace pelvar
