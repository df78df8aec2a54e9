// The WebAssembly SIMD form: the QMF blocks in the polyphase layout, the median's partition
// step and the analyzer's peak scans on 128-bit wasm vectors; the ring copies and the MDCT
// products are the SSE form's, which emscripten translates to wasm SIMD one instruction for
// another; the FFT, the logarithm pass and the passes added for the x86 forms in the second
// speed round (bit reversal, band spreading, output conversion, level, power spectrum,
// periodicity) run scalar.
// Available in builds for WebAssembly with SIMD, whose runtimes all run it.
#include "platform/CpuCapabilities.h"
#include "platform/forms/Forms.h"

#if PELVAR_HAVE_WASM_SIMD && PELVAR_HAVE_SSE

#include "analyzer/FrameMeasures.h"
#include "analyzer/FrameMeasuresWasmSimd.h"
#include "analyzer/QuietCensus.h"
#include "denoiser/BandSpreading.h"
#include "denoiser/LowerMedian.h"
#include "denoiser/LowerMedianWasmSimd.h"
#include "denoiser/NoiseTracker.h"
#include "denoiser/SubbandKernels.h"
#include "engine/FrameIntake.h"
#include "engine/PcmOutput.h"
#include "fft/FftKernels.h"
#include "filterbank/MdctKernel.h"
#include "filterbank/QmfNode.h"
#include "filterbank/SseKernels.h"
#include "filterbank/WasmSimdKernels.h"

namespace pelvar {

namespace {

constexpr KernelTable kWasmSimdTable = {
    KernelForm::kWasmSimd,
    "wasm SIMD",
    CopySamplesSse,
    QmfAnalyzeWasmSimd,
    QmfSynthesizeWasmSimd,
    MdctForwardSse,
    MdctInverseSse,
    NoVectorComplexSteps,
    NoVectorRealPairs,
    kMinWasmSimdPartitionValues,
    PartitionWasmSimd,
    CountAutocorrPeaksWasmSimd,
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

const KernelTable* WasmSimdForm() {
    return &kWasmSimdTable;
}

}  // namespace pelvar

#else

namespace pelvar {

const KernelTable* WasmSimdForm() {
    return nullptr;
}

}  // namespace pelvar

#endif
