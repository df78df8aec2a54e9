// The AVX2+FMA form: 256-bit vectors for the QMF blocks, the MDCT products, the FFT's steps,
// the median's partition, the analyzer's passes and the ring copies.
// Available on 64-bit x86 builds with GCC or Clang, on processors and operating systems
// with AVX2, FMA and the YMM state saved.
#include "platform/CpuCapabilities.h"
#include "platform/forms/Forms.h"

#if PELVAR_HAVE_AVX2 && PELVAR_HAVE_SSE

#include "analyzer/FrameMeasuresAvx2.h"
#include "analyzer/LogAvx2.h"
#include "analyzer/QuietCensus.h"
#include "denoiser/BandSpreading.h"
#include "denoiser/LowerMedianAvx2.h"
#include "denoiser/NoiseTracker.h"
#include "denoiser/SubbandKernels.h"
#include "engine/FrameIntake.h"
#include "engine/PcmOutput.h"
#include "fft/FftKernels.h"
#include "filterbank/Avx2Kernels.h"
#include "filterbank/SseKernels.h"

namespace pelvar {

namespace {

constexpr KernelTable kAvx2FmaTable = {
    KernelForm::kAvx2Fma,
    "AVX2+FMA",
    CopySamplesAvx2,
    QmfAnalyzeAvx2,
    QmfSynthesizeAvx2,
    MdctForwardAvx2,
    MdctInverseAvx2,
    ComplexStepsAvx2,
    RealPairsAvx2,
    kMinWidePartitionValues,
    PartitionAvx2,
    CountAutocorrPeaksAvx2,
    AddOneAndLogAvx2,
    LogPeakValleyRangeAvx2,
    BitReverseFrameAvx2,
    SpreadBandsAvx2,
    InterleavePcm16Avx2,
    MeanAbsLevelAvx2,
    MagnitudeAndPowerAvx2,
    PeriodicityPeakAvx2,
    // The engine's intake.
    DeinterleavePcm16Avx2,
    WindowFrameAvx2,
    MeasureSpectrumAvx2,
    CriticalBandSumsAvx2,
    // The filter bank's whole-block MDCT and exact QMF sums.
    MdctAnalysisRunAvx2,
    MdctSynthesisRunAvx2,
    QmfScalarSumsAvx2,
    // Suppression.
    SquareSumsAvx2,
    ScaleBandsAvx2,
    BracketAvx2,
    GainRuleAvx2,
    TrackNoiseHopAvx2,
    // Analyzer.
    ProminentPeakRangeAvx2,
    SnapshotMeanAvx2,
    QuietCensusAvx2,
    // The engine's windowing, both channels at once.
    WindowFramesAvx2,
};

}  // namespace

const KernelTable* Avx2FmaForm() {
    static const bool available = SseForm() != nullptr && CpuHasAvx2Fma();
    return available ? &kAvx2FmaTable : nullptr;
}

}  // namespace pelvar

#else

namespace pelvar {

const KernelTable* Avx2FmaForm() {
    return nullptr;
}

}  // namespace pelvar

#endif
