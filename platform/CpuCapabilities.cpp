#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_SSE
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace pelvar {

namespace {

constexpr uint32_t kEflagsIdBit = 0x200000;
constexpr uint32_t kExtendedLeafBase = 0x80000000u;
constexpr uint32_t kExtendedFeatureLeaf = 0x80000001u;

#if PELVAR_HAVE_SSE

// CPUID exists when the ID bit of EFLAGS can be toggled. Every 64-bit x86 processor has it.
bool CanToggleIdBit() {
#if defined(__x86_64__) || defined(_M_X64)
    return true;
#elif defined(_MSC_VER)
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
    __cpuid(values, static_cast<int>(leaf));
    for (int i = 0; i < 4; ++i) registers[i] = static_cast<uint32_t>(values[i]);
#else
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid(leaf, a, b, c, d);
    registers[0] = a;
    registers[1] = b;
    registers[2] = c;
    registers[3] = d;
#endif
}

uint32_t Probe() {
    return DecodeCpuCapabilities(CanToggleIdBit(), ExecuteCpuid);
}

#endif

bool EdxBit(const uint32_t registers[4], int bit) {
    return ((registers[3] >> bit) & 1u) != 0;
}

}  // namespace

uint32_t DecodeCpuCapabilities(bool hasCpuid, CpuidQuery query) {
    if (!hasCpuid) return 0;
    uint32_t registers[4] = {0, 0, 0, 0};
    uint32_t flags = 0;

    query(1, registers);
    if (EdxBit(registers, 23)) flags |= CPU_MMX;
    if (EdxBit(registers, 25)) flags |= CPU_SSE;
    if (EdxBit(registers, 26)) flags |= CPU_SSE2;

    query(kExtendedLeafBase, registers);
    if (registers[0] < kExtendedFeatureLeaf) return flags;

    query(kExtendedFeatureLeaf, registers);
    if (EdxBit(registers, 31)) flags |= CPU_3DNOW;
    if (EdxBit(registers, 30)) flags |= CPU_3DNOW_EXT;
    if (EdxBit(registers, 22)) flags |= CPU_MMX_EXT;
    return flags;
}

uint32_t CpuCapabilities() {
#if PELVAR_HAVE_SSE
    static const uint32_t flags = Probe();
    return flags;
#else
    return 0;
#endif
}

}  // namespace pelvar
