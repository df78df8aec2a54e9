// The kernel forms tests and benchmarks construct engines and parts with. No switch is
// involved: a part runs the table it was given, so parts in different forms can run side by
// side and on different threads. A twin test runs a part in a vector form against one in the
// scalar form; the "switching" plan changes the form from block to block (widest to narrowest
// in turn), which must be as seamless as any form alone.
#ifndef PELVAR_TESTS_SUPPORT_KERNELFORMS_H
#define PELVAR_TESTS_SUPPORT_KERNELFORMS_H

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/KernelChoice.h"

namespace pelvar_test {

using pelvar::KernelForm;
using pelvar::KernelTable;

// Every form, narrowest first.
constexpr KernelForm kAllForms[] = {KernelForm::kScalar,   KernelForm::kSse,
                                    KernelForm::kAvx2Fma,  KernelForm::kAvx512,
                                    KernelForm::kWasmSimd, KernelForm::kNeon};

inline const KernelTable& ScalarKernels() {
    return *pelvar::KernelsFor(KernelForm::kScalar);
}

// The tables this build and processor have, widest first.
inline std::vector<const KernelTable*> AvailableForms() {
    std::vector<const KernelTable*> forms;
    for (int32_t i = static_cast<int32_t>(sizeof(kAllForms) / sizeof(kAllForms[0])) - 1; i >= 0;
         --i) {
        if (const KernelTable* table = pelvar::KernelsFor(kAllForms[i])) forms.push_back(table);
    }
    return forms;
}

struct FormPlan {
    const char* name;
    const char* id;   // for parameterised test names
    KernelForm form;  // ignored when switching
    bool switching;
};

// The plans of a twin test against the scalar reference.
constexpr FormPlan kVectorPlans[] = {
    {"SSE", "Sse", KernelForm::kSse, false},
    {"AVX2+FMA", "Avx2Fma", KernelForm::kAvx2Fma, false},
    {"AVX-512", "Avx512", KernelForm::kAvx512, false},
    {"wasm SIMD", "WasmSimd", KernelForm::kWasmSimd, false},
    {"NEON", "Neon", KernelForm::kNeon, false},
    {"switching every block", "SwitchingEveryBlock", KernelForm::kScalar, true},
};

// For test names and failure reports.
inline void PrintTo(const FormPlan& plan, std::ostream* out) {
    *out << plan.name;
}

// Whether `plan` can run here: its form exists, or for switching at least two forms do.
inline bool PlanAvailable(const FormPlan& plan) {
    if (plan.switching) return AvailableForms().size() >= 2;
    return pelvar::KernelsFor(plan.form) != nullptr;
}

// The table block `block` of a stream runs in under `plan` (which must be available).
inline const KernelTable& TableForBlock(const FormPlan& plan, int32_t block) {
    if (!plan.switching) return *pelvar::KernelsFor(plan.form);
    const std::vector<const KernelTable*> forms = AvailableForms();
    return *forms[static_cast<size_t>(block) % forms.size()];
}

}  // namespace pelvar_test

#endif
