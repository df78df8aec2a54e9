// The kernel forms a benchmark can force: 0 scalar, 1 SSE (the AVX2+FMA forms off), 2 the
// default choice, which is AVX2+FMA where the processor and the build have it (NEON on 64-bit
// ARM, where 1 is the same as 2). Parts without an SSE form (the FFT, the median) run their
// scalar form under 1. Registered as the last benchmark argument, named "form"; the label says
// which forms ran.
#ifndef PELVAR_BENCH_KERNELFORMS_H
#define PELVAR_BENCH_KERNELFORMS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "filterbank/KernelChoice.h"

namespace pelvar_bench {

constexpr int64_t kScalarForm = 0;
constexpr int64_t kSseForm = 1;
constexpr int64_t kDefaultForm = 2;

// Forces the form for as long as it lives and labels the benchmark.
class KernelFormScope {
public:
    KernelFormScope(benchmark::State& state, int64_t form) {
        if (form == kScalarForm) scalar.emplace();
        if (form == kSseForm) sse.emplace();
        const char* label = "scalar";
        if (pelvar::Avx2KernelsAllowed()) {
            label = "AVX2+FMA";
        } else if (pelvar::VectorKernelsAllowed()) {
            label = "SSE";
        } else if (pelvar::NeonKernelsAllowed()) {
            label = "NEON";
        }
        state.SetLabel(label);
    }

private:
    std::optional<pelvar::ScopedScalarKernels> scalar;
    std::optional<pelvar::ScopedSseKernels> sse;
};

}  // namespace pelvar_bench

#endif
