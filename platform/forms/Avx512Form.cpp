// The AVX-512 form: the AVX2+FMA table with the QMF blocks in 512-bit vectors, every value the
// same as that form's. The table is copied from the AVX2+FMA one when first asked for, so
// every other entry (and any entry that table gains) is the AVX2+FMA kernel.
// Available on 64-bit x86 builds with GCC or Clang, on processors and operating systems with
// AVX2+FMA, AVX-512F and the ZMM state saved.
#include "platform/CpuCapabilities.h"
#include "platform/forms/Forms.h"

#if PELVAR_HAVE_AVX512 && PELVAR_HAVE_AVX2 && PELVAR_HAVE_SSE

#include "filterbank/Avx512Kernels.h"

namespace pelvar {

namespace {

KernelTable Avx512Table(const KernelTable& avx2Fma) {
    KernelTable table = avx2Fma;
    table.form = KernelForm::kAvx512;
    table.name = "AVX-512";
    table.qmfAnalyze = QmfAnalyzeAvx512;
    table.qmfSynthesize = QmfSynthesizeAvx512;
    return table;
}

}  // namespace

const KernelTable* Avx512Form() {
    static const KernelTable* const available = []() -> const KernelTable* {
        const KernelTable* avx2Fma = Avx2FmaForm();
        if (avx2Fma == nullptr || !CpuHasAvx512()) return nullptr;
        static const KernelTable table = Avx512Table(*avx2Fma);
        return &table;
    }();
    return available;
}

}  // namespace pelvar

#else

namespace pelvar {

const KernelTable* Avx512Form() {
    return nullptr;
}

}  // namespace pelvar

#endif
