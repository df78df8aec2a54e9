// Processor feature probe. Reports the x86 instruction-set extensions as bit flags; only
// CPU_SSE steers anything (it admits the SSE kernel form, see KernelChoice.h), the other flags
// complete the report. The answer cannot change while the process runs, so it is computed
// once and cached; the call is cheap and safe from any thread.
#ifndef PELVAR_PLATFORM_CPUCAPABILITIES_H
#define PELVAR_PLATFORM_CPUCAPABILITIES_H

#include <cstdint>

// The CPUID probe exists only for the x86 family; everywhere else it reports 0.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define PELVAR_X86 1
#else
#define PELVAR_X86 0
#endif

// The SSE kernels are compiled on x86 unless the build asks for the scalar forms only
// (PELVAR_DISABLE_INTRINSICS, a CMake option of the same name).
#if PELVAR_X86 && !defined(PELVAR_DISABLE_INTRINSICS)
#define PELVAR_HAVE_SSE 1
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && !defined(PELVAR_DISABLE_INTRINSICS)
// WebAssembly with SIMD: the SSE kernels compile through emscripten's translation to wasm
// SIMD, which every runtime that loads the module runs; there is no CPUID to ask.
#define PELVAR_HAVE_SSE 1
#define PELVAR_SSE_WITHOUT_CPUID 1
#else
#define PELVAR_HAVE_SSE 0
#endif
#ifndef PELVAR_SSE_WITHOUT_CPUID
#define PELVAR_SSE_WITHOUT_CPUID 0
#endif

// The WebAssembly SIMD kernels, in builds for it (emscripten with -msimd128); PELVAR_WASM_SSE_ONLY
// leaves them out, for measuring the translated SSE form alone.
#if PELVAR_SSE_WITHOUT_CPUID && !defined(PELVAR_WASM_SSE_ONLY)
#define PELVAR_HAVE_WASM_SIMD 1
#else
#define PELVAR_HAVE_WASM_SIMD 0
#endif

// The NEON kernels, on 64-bit ARM, unless the build asks for the scalar forms only. NEON is part
// of every AArch64 processor, so the NEON form needs no probe.
#if defined(__aarch64__) && !defined(PELVAR_DISABLE_INTRINSICS)
#define PELVAR_HAVE_NEON 1
#else
#define PELVAR_HAVE_NEON 0
#endif

// The AVX2+FMA kernels are compiled only where the build can give their files alone the
// instruction set (64-bit x86 with GCC or Clang); platform/CMakeLists.txt sets this to 1
// there.
#ifndef PELVAR_HAVE_AVX2
#define PELVAR_HAVE_AVX2 0
#endif

// The AVX-512 kernels likewise, where the build gives their files AVX-512F as well
// (pelvar_avx512_sources in platform/CMakeLists.txt).
#ifndef PELVAR_HAVE_AVX512
#define PELVAR_HAVE_AVX512 0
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
// the flag word above, whose values stay as they are; it admits the AVX2+FMA kernel form
// only. Cached after the first call, like CpuCapabilities.
bool CpuHasAvx2Fma();

// Returns the XCR0 register (XGETBV with ECX = 0); only called once OSXSAVE is reported.
using XcrQuery = uint64_t (*)();

// The decoding behind CpuHasAvx2Fma, separated from the instructions for tests.
bool DecodeAvx2Fma(bool hasCpuid, CpuidQuery query, XcrQuery xcr0);

// Whether the processor has AVX-512F and the operating system saves the whole ZMM state: leaf
// 1 ECX reports OSXSAVE (bit 27), XCR0 has the XMM, YMM, opmask, upper-ZMM-halves and
// upper-sixteen-ZMM bits (1, 2, 5, 6, 7) set, and leaf 7 EBX reports AVX-512F (bit 16). It
// admits the AVX-512 kernel form, on top of CpuHasAvx2Fma. Cached after the first call.
bool CpuHasAvx512();

// The decoding behind CpuHasAvx512, separated from the instructions for tests.
bool DecodeAvx512(bool hasCpuid, CpuidQuery query, XcrQuery xcr0);

}  // namespace pelvar

#endif
