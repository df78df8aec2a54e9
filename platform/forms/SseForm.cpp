// The SSE form: the filter bank's ring copies, QMF blocks (as polyphase sums) and MDCT products,
// the FFT's split-radix steps, real stage and bit reversal, and the suppression's subband sums,
// scaling, gain rule, band spreading and median bracket on 128-bit vectors; the parts without an
// SSE twin (the median's partition, the analyzer, the output conversion) run scalar.
// Available on x86 builds with intrinsics, on processors reporting SSE.
#include "platform/CpuCapabilities.h"
#include "platform/forms/Forms.h"

#if PELVAR_HAVE_SSE

#include "analyzer/FrameMeasures.h"
#include "denoiser/BandSpreading.h"
#include "denoiser/LowerMedian.h"
#include "denoiser/LowerMedianSse.h"
#include "denoiser/SubbandKernels.h"
#include "engine/PcmOutput.h"
#include "fft/FftKernels.h"
#include "fft/FftSse.h"
#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr KernelTable kSseTable = {
    KernelForm::kSse,
    "SSE",
    CopySamplesSse,
    QmfAnalyzePolyphaseSse,
    QmfSynthesizePolyphaseSse,
    MdctForwardSse,
    MdctInverseSse,
    ComplexStepsSse,
    RealPairsSse,
    kMinPartitionValues,
    PartitionScalar,
    CountAutocorrPeaks,
    AddOneAndLog,
    LogPeakValleyRange,
    BitReverseFrameSse,
    SpreadBandsSse,
    InterleavePcm16Scalar,
    MeanAbsLevel,
    MagnitudeAndPower,
    PeriodicityPeak,
    SquareSumsSse,
    ScaleBandsSse,
    BracketSse,
    GainRuleSse,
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
