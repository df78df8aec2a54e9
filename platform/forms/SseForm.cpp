// The SSE form: the filter bank's ring copies, QMF blocks and MDCT products on 128-bit
// vectors; the parts without an SSE twin (the FFT, the median, the analyzer) run scalar.
// Available on x86 builds with intrinsics, on processors reporting SSE.
#include "platform/CpuCapabilities.h"
#include "platform/forms/Forms.h"

#if PELVAR_HAVE_SSE

#include "analyzer/FrameMeasures.h"
#include "denoiser/LowerMedian.h"
#include "fft/FftKernels.h"
#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr KernelTable kSseTable = {
    KernelForm::kSse,  "SSE",
    CopySamplesSse,    QmfAnalyzeSse,
    QmfSynthesizeSse,  MdctForwardSse,
    MdctInverseSse,    NoVectorComplexSteps,
    NoVectorRealPairs, kMinPartitionValues,
    PartitionScalar,   CountAutocorrPeaks,
    AddOneAndLog,      LogPeakValleyRange,
};

}  // namespace

const KernelTable* SseForm() {
    static const bool available = (CpuCapabilities() & CPU_SSE) != 0;
    return available ? &kSseTable : nullptr;
}

}  // namespace pelvar

#else

namespace pelvar {

const KernelTable* SseForm() {
    return nullptr;
}

}  // namespace pelvar

#endif
