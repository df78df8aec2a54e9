// The NEON form of 64-bit ARM: 128-bit vectors for the QMF blocks (in the AVX2 form's polyphase
// layout), the MDCT products, the ring copies, the FFT's steps and real pairs, the median's
// partition and the analyzer's passes. NEON is part of every AArch64 processor, so the form is
// there whenever the build compiled it.
#include "platform/CpuCapabilities.h"
#include "platform/forms/Forms.h"

#if PELVAR_HAVE_NEON

#include "analyzer/FrameMeasures.h"
#include "analyzer/FrameMeasuresNeon.h"
#include "analyzer/LogNeon.h"
#include "analyzer/QuietCensus.h"
#include "denoiser/BandSpreading.h"
#include "denoiser/LowerMedian.h"
#include "denoiser/LowerMedianNeon.h"
#include "denoiser/NoiseTracker.h"
#include "denoiser/SubbandKernels.h"
#include "engine/FrameIntake.h"
#include "engine/PcmOutput.h"
#include "fft/FftKernels.h"
#include "filterbank/MdctKernel.h"
#include "filterbank/NeonKernels.h"
#include "filterbank/QmfNode.h"

namespace pelvar {

namespace {

constexpr KernelTable kNeonTable = {
    KernelForm::kNeon,
    "NEON",
    CopySamplesNeon,
    QmfAnalyzeNeon,
    QmfSynthesizeNeon,
    MdctForwardNeon,
    MdctInverseNeon,
    ComplexStepsNeon,
    RealPairsNeon,
    kMinPartitionValues,
    PartitionNeon,
    CountAutocorrPeaksNeon,
    AddOneAndLogNeon,
    LogPeakValleyRangeNeon,
    // Entries with no NEON form of their own yet: the portable ones.
    NoVectorBitReverse,
    SpreadBandsScalar,
    InterleavePcm16Scalar,
    MeanAbsLevel,
    MagnitudeAndPower,
    PeriodicityPeak,
    DeinterleavePcm16Scalar,
    WindowFrameScalar,
    MeasureSpectrumWith<MagnitudeAndPower, AddOneAndLogNeon>,
    CriticalBandSumsUnrolled,
    NoMdctAnalysisRun,
    NoMdctSynthesisRun,
    QmfSynthesizeScalar,
    SquareSumsScalar,
    ScaleBandsScalar,
    BracketScalar,
    GainRuleScalar,
    TrackNoiseHopScalar,
    // Analyzer.
    ProminentPeakRange,
    SnapshotMean,
    QuietCensus,
    // The engine's windowing, both channels at once.
    WindowFramesScalar,
};

}  // namespace

const KernelTable* NeonForm() {
    return &kNeonTable;
}

}  // namespace pelvar

#else

namespace pelvar {

const KernelTable* NeonForm() {
    return nullptr;
}

}  // namespace pelvar

#endif
