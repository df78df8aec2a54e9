// The SSE form: the filter bank's ring copies, QMF blocks (as polyphase sums) and MDCT products,
// the FFT's split-radix steps, real stage and bit reversal, the suppression's subband sums,
// scaling, gain rule, band spreading and median bracket, and the analyzer's scans on 128-bit
// vectors (the engine's intake, output conversion and the spectrum pass's powers with SSE2
// where the compiler targets it); the median's partition and the analyzer's logarithms run
// scalar.
// Available on x86 builds with intrinsics, on processors reporting SSE.
#include "platform/CpuCapabilities.h"
#include "platform/forms/Forms.h"

#if PELVAR_HAVE_SSE

#include "analyzer/FrameMeasures.h"
#include "analyzer/FrameMeasuresSse.h"
#include "analyzer/QuietCensus.h"
#include "denoiser/BandSpreading.h"
#include "denoiser/LowerMedian.h"
#include "denoiser/LowerMedianSse.h"
#include "denoiser/NoiseTracker.h"
#include "denoiser/SubbandKernels.h"
#include "engine/FrameIntake.h"
#include "engine/PcmOutput.h"
#include "fft/FftKernels.h"
#include "fft/FftSse.h"
#include "filterbank/QmfNode.h"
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
    CountAutocorrPeaksSse,
    AddOneAndLog,
    LogPeakValleyRangeSse,
    BitReverseFrameSse,
    SpreadBandsSse,
#if PELVAR_HAVE_PCM_SSE2
    InterleavePcm16Sse2,
#else
    InterleavePcm16Scalar,
#endif
    MeanAbsLevel,
    MagnitudeAndPower,
    PeriodicityPeakSse,
#if PELVAR_HAVE_INTAKE_SSE2
    DeinterleavePcm16Sse2,
    WindowFrameSse2,
#else
    DeinterleavePcm16Scalar,
    WindowFrameScalar,
#endif
#if PELVAR_HAVE_SPECTRUM_SSE2
    MeasureSpectrumSse2,
#else
    MeasureSpectrum,
#endif
    CriticalBandSumsUnrolled,
    MdctAnalysisRunSse,
    MdctSynthesisRunSse,
    QmfSynthesizeScalar,
    SquareSumsSse,
    ScaleBandsSse,
    BracketSse,
    GainRuleSse,
    TrackNoiseHopScalar,
    // Analyzer.
    ProminentPeakRange,
    SnapshotMean,
    QuietCensus,
// The engine's windowing, both channels at once.
#if PELVAR_HAVE_INTAKE_SSE2
    WindowFramesSse2,
#else
    WindowFramesScalar,
#endif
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
