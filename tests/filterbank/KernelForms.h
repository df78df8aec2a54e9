// The vector forms a twin test runs against the scalar reference: SSE alone, AVX2+FMA where
// this processor and build have it, NEON on 64-bit ARM, and a stream that changes form from
// block to block (AVX2, SSE, scalar in turn; on ARM NEON, NEON, scalar), which must stay as
// seamless as either form alone.
#ifndef PELVAR_TESTS_FILTERBANK_KERNELFORMS_H
#define PELVAR_TESTS_FILTERBANK_KERNELFORMS_H

#include <cstdint>
#include <optional>

#include "filterbank/KernelChoice.h"

namespace pelvar {

enum class KernelForm { kSse, kAvx2, kNeon, kSwitching };

struct KernelFormCase {
    const char* name;
    KernelForm form;
};

constexpr KernelFormCase kVectorForms[] = {
    {"SSE", KernelForm::kSse},
    {"AVX2+FMA", KernelForm::kAvx2},
    {"NEON", KernelForm::kNeon},
    {"switching every block", KernelForm::kSwitching},
};

inline bool KernelFormAvailable(KernelForm form) {
    if (form == KernelForm::kNeon) return NeonKernelsAllowed();
    if (form == KernelForm::kSse) return VectorKernelsAllowed();
    return Avx2KernelsAllowed() || (form == KernelForm::kSwitching && NeonKernelsAllowed());
}

// Whether this build and processor have any vector form to hold against the scalar one.
inline bool AnyVectorForm() {
    return VectorKernelsAllowed() || NeonKernelsAllowed();
}

// While it lives, block `block` of the stream runs in `form`.
class KernelFormGuard {
public:
    KernelFormGuard(KernelForm form, int32_t block) {
        const int32_t turn = form == KernelForm::kSwitching ? block % 3 : form == KernelForm::kSse;
        if (turn == 1) sse.emplace();
        if (turn == 2) scalar.emplace();
    }

private:
    std::optional<ScopedSseKernels> sse;
    std::optional<ScopedScalarKernels> scalar;
};

}  // namespace pelvar

#endif
