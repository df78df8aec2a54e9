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
