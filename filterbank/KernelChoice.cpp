/*
 * Decides which instruction-set forms a kernel may take, from build flags, processor probes and
 * two process-wide counts of live scoped switches. Forcing scalar also rules out AVX2, because
 * that check goes through the SSE one.
 */
#include "filterbank/KernelChoice.h"

#include <atomic>

namespace pelvar {

namespace {

// Counts rather than flags let scopes nest: after two constructions and one destruction the depth
// is 1, so the form stays forced.
std::atomic<int> scalarForcedDepth{0};
std::atomic<int> sseForcedDepth{0};

}  // namespace

bool VectorKernelsAllowed() {
#if PELVAR_HAVE_SSE
    return scalarForcedDepth.load(std::memory_order_relaxed) == 0 &&
           (CpuCapabilities() & CPU_SSE) != 0;
#else
    return false;
#endif
}

bool Avx2KernelsAllowed() {
#if PELVAR_HAVE_AVX2
    return sseForcedDepth.load(std::memory_order_relaxed) == 0 && VectorKernelsAllowed() &&
           CpuHasAvx2Fma();
#else
    return false;
#endif
}

bool NeonKernelsAllowed() {
#if PELVAR_HAVE_NEON
    return scalarForcedDepth.load(std::memory_order_relaxed) == 0;
#else
    return false;
#endif
}

ScopedSseKernels::ScopedSseKernels() {
    sseForcedDepth.fetch_add(1, std::memory_order_relaxed);
}

ScopedSseKernels::~ScopedSseKernels() {
    sseForcedDepth.fetch_sub(1, std::memory_order_relaxed);
}

ScopedScalarKernels::ScopedScalarKernels() {
    scalarForcedDepth.fetch_add(1, std::memory_order_relaxed);
}

ScopedScalarKernels::~ScopedScalarKernels() {
    scalarForcedDepth.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace pelvar
