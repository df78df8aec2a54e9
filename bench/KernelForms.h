// The kernel forms a benchmark can run, as its last argument, named "form": 0 scalar, 1 SSE,
// 2 the library's own choice (AVX-512 or AVX2+FMA where the processor and the build have
// them), 3 AVX2+FMA and 4 AVX-512 by name. Parts
// without an SSE form (the median, the band spreading) run their scalar form under 1. The label
// names the table that ran; a form this machine lacks skips the benchmark.
#ifndef PELVAR_BENCH_KERNELFORMS_H
#define PELVAR_BENCH_KERNELFORMS_H

#include <benchmark/benchmark.h>

#include <cstdint>

#include "support/KernelForms.h"

namespace pelvar_bench {

constexpr int64_t kScalarForm = 0;
constexpr int64_t kSseForm = 1;
constexpr int64_t kDefaultForm = 2;
constexpr int64_t kAvx2FmaForm = 3;
constexpr int64_t kAvx512Form = 4;

// The table of `form`, with the benchmark labelled; null, with the benchmark skipped, when
// this machine does not have it.
inline const pelvar::KernelTable* FormTable(benchmark::State& state, int64_t form) {
    const pelvar::KernelTable* table = &pelvar::ChosenKernels();
    if (form == kScalarForm) table = &pelvar_test::ScalarKernels();
    if (form == kSseForm) table = pelvar::KernelsFor(pelvar::KernelForm::kSse);
    if (form == kAvx2FmaForm) table = pelvar::KernelsFor(pelvar::KernelForm::kAvx2Fma);
    if (form == kAvx512Form) table = pelvar::KernelsFor(pelvar::KernelForm::kAvx512);
    if (table == nullptr) {
        state.SkipWithError("kernel form not available here");
        return nullptr;
    }
    state.SetLabel(table->name);
    return table;
}

}  // namespace pelvar_bench

#endif
