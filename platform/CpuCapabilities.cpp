/*
 * Finds out which vector extensions an x86 processor offers by running CPUID and reading XCR0, and
 * decodes the answers into flags or a yes or no. The decoders receive the instructions as function
 * pointers, so they hold no processor-specific code and also build on other targets. The cached
 * entry points hand them the real instructions on x86; elsewhere they return constants.
 */
#include "platform/CpuCapabilities.h"

#if PELVAR_X86
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace pelvar {

namespace {

#if PELVAR_X86 && !(defined(__x86_64__) || defined(_M_X64))
// The flag a 32-bit processor lets software toggle exactly when it has CPUID.
constexpr uint32_t kEflagsIdBit = 0x200000;
#endif
constexpr uint32_t kExtendedLeafBase = 0x80000000u;
constexpr uint32_t kExtendedFeatureLeaf = 0x80000001u;

#if PELVAR_X86

// CPUID exists when the ID bit of EFLAGS can be toggled. Every 64-bit x86 processor has it.
bool CanToggleIdBit() {
#if defined(__x86_64__) || defined(_M_X64)
    return true;
#elif defined(_MSC_VER)
    // The original EFLAGS value is put back before the comparison, so the caller's flags survive
    // the test.
    const unsigned int original = __readeflags();
    __writeeflags(original ^ kEflagsIdBit);
    const unsigned int toggled = __readeflags();
    __writeeflags(original);
    return ((original ^ toggled) & kEflagsIdBit) != 0;
#else
    uint32_t original = 0;
    uint32_t toggled = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl %2, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(original), "=&r"(toggled)
        : "i"(kEflagsIdBit)
        : "cc");
    return ((original ^ toggled) & kEflagsIdBit) != 0;
#endif
}

void ExecuteCpuid(uint32_t leaf, uint32_t registers[4]) {
#if defined(_MSC_VER)
    int values[4];
    // Leaf 7 also takes a sub-leaf from ECX, so it is set to 0 explicitly; a leftover register
    // value could select another table.
    __cpuidex(values, static_cast<int>(leaf), 0);
    for (int i = 0; i < 4; ++i) registers[i] = static_cast<uint32_t>(values[i]);
#else
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, 0, a, b, c, d);
    registers[0] = a;
    registers[1] = b;
    registers[2] = c;
    registers[3] = d;
#endif
}

uint32_t Probe() {
    return DecodeCpuCapabilities(CanToggleIdBit(), ExecuteCpuid);
}

// XGETBV is encoded by hand so that this file needs no XSAVE code generation.
uint64_t ReadXcr0() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    // XGETBV returns the register in two halves, EDX above EAX.
    return (static_cast<uint64_t>(high) << 32) | low;
#endif
}

#endif

bool EdxBit(const uint32_t registers[4], int bit) {
    return ((registers[3] >> bit) & 1u) != 0;
}

bool RegisterBit(uint32_t value, int bit) {
    return ((value >> bit) & 1u) != 0;
}

constexpr uint32_t kStructuredFeatureLeaf = 7;
constexpr uint64_t kXcr0XmmYmm = 0x6;  // the OS saves SSE (bit 1) and AVX (bit 2) state
// ... and the AVX-512 state: opmasks (bit 5), the upper halves of ZMM0-15 (bit 6), ZMM16-31
// (bit 7).
constexpr uint64_t kXcr0Zmm = kXcr0XmmYmm | 0xe0;

}  // namespace

// Leaf 1 is read first, so a processor without extended leaves still reports its basic flags. For
// example, EDX = 0x06800000 has bits 23, 25 and 26 set and gives 0x1 | 0x2 | 0x20 = 0x23.
uint32_t DecodeCpuCapabilities(bool hasCpuid, CpuidQuery query) {
    if (!hasCpuid) return 0;
    uint32_t registers[4] = {0, 0, 0, 0};
    uint32_t flags = 0;

    query(1, registers);
    if (EdxBit(registers, 23)) flags |= CPU_MMX;
    if (EdxBit(registers, 25)) flags |= CPU_SSE;
    if (EdxBit(registers, 26)) flags |= CPU_SSE2;

    query(kExtendedLeafBase, registers);
    // The base leaf returns the highest extended leaf in EAX; below 0x80000001, the feature leaf
    // would hold no meaningful bits.
    if (registers[0] < kExtendedFeatureLeaf) return flags;

    query(kExtendedFeatureLeaf, registers);
    if (EdxBit(registers, 31)) flags |= CPU_3DNOW;
    if (EdxBit(registers, 30)) flags |= CPU_3DNOW_EXT;
    if (EdxBit(registers, 22)) flags |= CPU_MMX_EXT;
    return flags;
}

bool DecodeAvx2Fma(bool hasCpuid, CpuidQuery query, XcrQuery xcr0) {
    if (!hasCpuid) return false;
    uint32_t registers[4] = {0, 0, 0, 0};
    query(0, registers);
    // Leaf 0 gives the highest basic leaf in EAX; asking for leaf 7 beyond it could return another
    // leaf's data.
    if (registers[0] < kStructuredFeatureLeaf) return false;
    query(1, registers);
    const uint32_t ecx = registers[2];
    if (!RegisterBit(ecx, 12) || !RegisterBit(ecx, 27) || !RegisterBit(ecx, 28)) return false;
    // This must follow the OSXSAVE test (bit 27), because XGETBV faults where the system has not
    // enabled it. Both bits are needed: XCR0 = 0x3 leaves 0x2 after the mask and is refused, 0x7
    // passes.
    if ((xcr0() & kXcr0XmmYmm) != kXcr0XmmYmm) return false;
    query(kStructuredFeatureLeaf, registers);
    return RegisterBit(registers[1], 5);
}

bool DecodeAvx512(bool hasCpuid, CpuidQuery query, XcrQuery xcr0) {
    if (!hasCpuid) return false;
    uint32_t registers[4] = {0, 0, 0, 0};
    query(0, registers);
    if (registers[0] < kStructuredFeatureLeaf) return false;
    query(1, registers);
    if (!RegisterBit(registers[2], 27)) return false;
    // The mask is 0x6 | 0xe0 = 0xe6, so a system saving only YMM state (0x7) is refused, while
    // 0xe7 passes.
    if ((xcr0() & kXcr0Zmm) != kXcr0Zmm) return false;
    query(kStructuredFeatureLeaf, registers);
    return RegisterBit(registers[1], 16);
}

bool CpuHasAvx512() {
#if PELVAR_X86
    static const bool present = DecodeAvx512(CanToggleIdBit(), ExecuteCpuid, ReadXcr0);
    return present;
#else
    return false;
#endif
}

bool CpuHasAvx2Fma() {
#if PELVAR_X86
    static const bool present = DecodeAvx2Fma(CanToggleIdBit(), ExecuteCpuid, ReadXcr0);
    return present;
#else
    return false;
#endif
}

uint32_t CpuCapabilities() {
#if PELVAR_X86
    // The static local is initialized once, even when several threads make the first call
    // together.
    static const uint32_t flags = Probe();
    return flags;
#elif PELVAR_SSE_WITHOUT_CPUID
    return CPU_SSE | CPU_SSE2;
#else
    return 0;
#endif
}

}  // namespace pelvar
