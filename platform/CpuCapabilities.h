// Processor feature probe. Reports the x86 instruction-set extensions as bit flags; only
// CPU_SSE steers anything (it selects the filter bank's vector kernels), the other flags
// complete the report. The answer cannot change while the process runs, so it is computed
// once and cached; the call is cheap and safe from any thread.
#ifndef PELVAR_PLATFORM_CPUCAPABILITIES_H
#define PELVAR_PLATFORM_CPUCAPABILITIES_H

#include <cstdint>

// The vector kernels and the CPUID probe exist only for the x86 family; everywhere else the
// probe reports 0 and only the scalar kernels are compiled.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define PELVAR_HAVE_SSE 1
#else
#define PELVAR_HAVE_SSE 0
#endif

// NEON is part of every 64-bit ARM processor, so its kernels need no probe: they run unless a
// test forces the scalar forms. A target built without the kernel choice (the tool's own copy
// of the transform) sets this to 0.
#ifndef PELVAR_HAVE_NEON
#if defined(__aarch64__) || defined(_M_ARM64)
#define PELVAR_HAVE_NEON 1
#else
#define PELVAR_HAVE_NEON 0
#endif
#endif

// The AVX2+FMA kernels are compiled only where the build can give their files alone the
// instruction set (64-bit x86 with GCC or Clang); filterbank/CMakeLists.txt sets this to 1
// there.
#ifndef PELVAR_HAVE_AVX2
#define PELVAR_HAVE_AVX2 0
#endif

namespace pelvar {

constexpr uint32_t CPU_MMX = 0x1;        // leaf 1, EDX bit 23
constexpr uint32_t CPU_SSE = 0x2;        // leaf 1, EDX bit 25
constexpr uint32_t CPU_3DNOW = 0x4;      // leaf 0x80000001, EDX bit 31
constexpr uint32_t CPU_3DNOW_EXT = 0x8;  // leaf 0x80000001, EDX bit 30
constexpr uint32_t CPU_MMX_EXT = 0x10;   // leaf 0x80000001, EDX bit 22
constexpr uint32_t CPU_SSE2 = 0x20;      // leaf 1, EDX bit 26

uint32_t CpuCapabilities();

// One CPUID query: fills EAX, EBX, ECX, EDX for `leaf` (sub-leaf 0).
using CpuidQuery = void (*)(uint32_t leaf, uint32_t registers[4]);

// The flag decoding behind CpuCapabilities, separated from the instruction so that processors
// without CPUID or without extended leaves can be exercised. `hasCpuid` is the outcome of the
// EFLAGS ID-bit test.
uint32_t DecodeCpuCapabilities(bool hasCpuid, CpuidQuery query);

// Whether the processor has AVX2 and FMA and the operating system saves the YMM state across
// context switches: leaf 1 ECX reports FMA (bit 12), AVX (bit 28) and OSXSAVE (bit 27), XCR0
// has the XMM and YMM bits (1 and 2) set, and leaf 7 EBX reports AVX2 (bit 5). Kept apart from
// the flag word above, whose values stay as they are; it steers the wider filter-bank kernels
// only. Cached after the first call, like CpuCapabilities.
bool CpuHasAvx2Fma();

// Returns the XCR0 register (XGETBV with ECX = 0); only called once OSXSAVE is reported.
using XcrQuery = uint64_t (*)();

// The decoding behind CpuHasAvx2Fma, separated from the instructions for tests.
bool DecodeAvx2Fma(bool hasCpuid, CpuidQuery query, XcrQuery xcr0);

}  // namespace pelvar

#endif
