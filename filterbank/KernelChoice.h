// Per-call choice between the scalar and the SSE form of a filter-bank kernel. A kernel takes
// its vector form only when VectorKernelsAllowed() and its own condition (no wrap, alignment,
// length) hold. Tests and benchmarks force the scalar forms with ScopedScalarKernels; nothing
// else can, and no environment variable is read.
#ifndef PELVAR_FILTERBANK_KERNELCHOICE_H
#define PELVAR_FILTERBANK_KERNELCHOICE_H

#include "platform/CpuCapabilities.h"

namespace pelvar {

// The cached CPU_SSE probe, unless scalar forms are being forced. Always false on builds for
// processors outside the x86 family.
bool VectorKernelsAllowed();

// True when the kernels that have an AVX2+FMA form may take it: the vector kernels are allowed,
// this build compiled the AVX2 forms (64-bit x86 with GCC or Clang), the processor and the
// operating system support them (CpuHasAvx2Fma, cached), and no ScopedSseKernels is alive. The
// AVX2 forms take the place of the SSE ones under the same conditions of wrap and length.
bool Avx2KernelsAllowed();

// True on 64-bit ARM builds, where the NEON forms always run, unless a ScopedScalarKernels is
// alive. The NEON forms take the AVX2 ones' place under the same conditions of wrap and length.
bool NeonKernelsAllowed();

// While an instance lives, kernels with an AVX2+FMA form run their SSE form instead (or the
// scalar one where a ScopedScalarKernels is alive too). Nests; test and benchmark use only.
class ScopedSseKernels {
public:
    ScopedSseKernels();
    ~ScopedSseKernels();
    ScopedSseKernels(const ScopedSseKernels&) = delete;
    ScopedSseKernels& operator=(const ScopedSseKernels&) = delete;
};

// While an instance lives, every kernel runs its scalar form. Nests; not for concurrent use
// with kernels running on other threads (a test-only switch).
class ScopedScalarKernels {
public:
    ScopedScalarKernels();
    ~ScopedScalarKernels();
    ScopedScalarKernels(const ScopedScalarKernels&) = delete;
    ScopedScalarKernels& operator=(const ScopedScalarKernels&) = delete;
};

}  // namespace pelvar

#endif
