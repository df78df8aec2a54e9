// The portable form: every kernel's scalar twin. Always available.
#include "analyzer/FrameMeasures.h"
#include "analyzer/QuietCensus.h"
#include "denoiser/BandSpreading.h"
#include "denoiser/LowerMedian.h"
#include "denoiser/NoiseTracker.h"
#include "denoiser/SubbandKernels.h"
#include "engine/FrameIntake.h"
#include "engine/PcmOutput.h"
#include "fft/FftKernels.h"
#include "filterbank/MdctKernel.h"
#include "filterbank/QmfNode.h"
#include "filterbank/SampleRing.h"
#include "platform/forms/Forms.h"

namespace pelvar {

namespace {

// The initializers are matched to KernelTable's fields by position alone, so their order must
// follow the declaration. The compiler catches a swap only where the signatures differ:
// mdctForward and mdctInverse have the same type, and exchanging them would still build. New
// fields therefore need their entry at the same place here.
constexpr KernelTable kScalarTable = {
    KernelForm::kScalar,
    "scalar",
    CopySamplesScalar,
    QmfAnalyzeScalar,
    QmfSynthesizeScalar,
    MdctForwardScalar,
    MdctInverseScalar,
    NoVectorComplexSteps,
    NoVectorRealPairs,
    kMinPartitionValues,
    PartitionScalar,
    CountAutocorrPeaks,
    AddOneAndLog,
    LogPeakValleyRange,
    NoVectorBitReverse,
    SpreadBandsScalar,
    InterleavePcm16Scalar,
    MeanAbsLevel,
    MagnitudeAndPower,
    PeriodicityPeak,
    // The engine's intake.
    DeinterleavePcm16Scalar,
    WindowFrameScalar,
    MeasureSpectrum,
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

// No processor probe is needed, so this never returns null, and the constant table stays valid for
// the whole run.
const KernelTable* ScalarForm() {
    return &kScalarTable;
}

}  // namespace pelvar
