// The entry points of every kernel that exists in more than one form (scalar, SSE, AVX2+FMA,
// and whatever instruction sets come next). A form is one constant table of them (see
// platform/forms/); an engine picks its table once and hands it to its parts, which call
// through it and never ask which form they run. Each entry keeps the contract of its scalar
// twin, documented beside that twin, and takes any input the scalar form takes: where a
// vector form needs a length, alignment or size it cannot always have, it falls back to a
// narrower form itself, so the callers stay the same for every form. The types are plain
// arrays and counts, so this header depends on nothing of the parts that fill it.
#ifndef PELVAR_PLATFORM_KERNELTABLE_H
#define PELVAR_PLATFORM_KERNELTABLE_H

#include <cstdint>

namespace pelvar {

struct GainRuleParameters;
struct NoiseTrackerLanes;

enum class KernelForm : int32_t {
    kScalar,    // portable C++, every build
    kSse,       // 128-bit x86 vectors
    kAvx2Fma,   // 256-bit x86 vectors with fused multiply-add
    kWasmSimd,  // 128-bit WebAssembly vectors
    kNeon,      // 128-bit 64-bit ARM vectors
    kAvx512,    // AVX2+FMA with 512-bit x86 vectors where they pay
};

struct KernelTable {
    KernelForm form;
    const char* name;

    // Filter bank (filterbank/). A ring's copy of a run that does not wrap (CopySamplesScalar).
    void (*copySamples)(float* destination, const float* source, int32_t count);
    // QMF analysis and synthesis of a block whose ring side does not wrap (QmfAnalyzeScalar,
    // QmfSynthesizeScalar in QmfNode.h).
    void (*qmfAnalyze)(const float* coefficients, float* history, int32_t* historyPos,
                       int32_t tapCount, const float* input, int32_t pairCount, float* low,
                       float* high);
    void (*qmfSynthesize)(const float* coefficients, float* history, int32_t* historyPos,
                          int32_t tapCount, const float* low, const float* high, int32_t pairCount,
                          float* output);
    // The MDCT of `binCount` bins as a matrix product, given both the N x 2N forward matrix and
    // its transpose (MdctForwardScalar, MdctInverseScalar in MdctKernel.h).
    void (*mdctForward)(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                        const float* frame, float scale, float* coefficients);
    void (*mdctInverse)(const float* forwardMatrix, const float* inverseMatrix, int32_t binCount,
                        const float* coefficients, float scale, float* frame);

    // FFT (fft/). The whole complex stage before the bit reversal; false when this form has no
    // vector steps for `points`, and the portable recursion runs instead.
    bool (*fftComplexSteps)(float* data, int32_t points, const float* table, int32_t stride,
                            bool conjugate);
    // The real stage's pair splits (or merges) for k = 1 .. K; returns K (0: none), and the
    // portable loop does the rest (K = points/4: the middle pair too, nothing is left).
    int32_t (*fftRealPairs)(float* data, int32_t points, const float* real, int32_t stride,
                            bool inverse);

    // Lower median (denoiser/). Arrays of at least this many values are selected by
    // partitioning; the partition step itself (PartitionScalar in LowerMedian.h).
    int32_t medianPartitionFrom;
    void (*medianPartition)(const float* source, int32_t count, float pivot, float* less,
                            float* greater, int32_t* lessCount, int32_t* greaterCount);

    // Spectrum analyzer passes (analyzer/FrameMeasures.h).
    int32_t (*autocorrPeaks)(const float* r, int32_t n, float threshold, int32_t* peakLags);
    void (*addOneAndLog)(float* magnitude, float* logMagnitude, int32_t count);
    float (*logPeakValleyRange)(const float* v, int32_t* peakBin);

    // FFT (fft/): the bit reversal after the complex stage of a transform of `points` points,
    // conjugating when `conjugate` (BitReverseFrame in Fft.cpp); false when this form has none
    // for that length, and the portable swaps run instead.
    bool (*fftBitReverse)(float* data, int32_t points, bool conjugate);

    // Suppression (denoiser/): the masking spread of the subband powers (SpreadBandsScalar in
    // BandSpreading.h).
    void (*spreadBands)(const float* weights, const float* floor, const float* signalPower,
                        const float* noisePower, float* maskedSignal, float* maskedNoise);
    // Engine (engine/): a run of output pairs to interleaved 16-bit samples
    // (InterleavePcm16Scalar in PcmOutput.h).
    void (*interleavePcm16)(const float* first, const float* second, int32_t count, int16_t* out);

    // More spectrum analyzer passes (analyzer/FrameMeasures.h).
    float (*meanAbsLevel)(const float* frame);
    void (*magnitudeAndPower)(const float* spectrum, float* power, float* magnitude);
    float (*periodicityPeak)(const float* r);

    // Engine (engine/FrameIntake.h): a run of interleaved 16-bit input pairs into both
    // channels' frames and input rings (DeinterleavePcm16Scalar), and a frame's two halves
    // windowed, returning its mean level (WindowFrameScalar).
    void (*deinterleavePcm16)(const int16_t* source, int32_t count, float* first, float* second,
                              float* firstRing, float* secondRing);
    float (*windowFrame)(const float* older, const float* newer, const float* window,
                         float* windowed);

    // The analyzer's spectrum pass: power, magnitudes and logarithms in one (MeasureSpectrum in
    // analyzer/FrameMeasures.h).
    void (*measureSpectrum)(const float* spectrum, float* power, float* magnitude,
                            float* plainMagnitude, float* logMagnitude);
    // The critical-band sums (CriticalBandSums in analyzer/FrameMeasures.h).
    void (*criticalBandSums)(const float* magnitude, const int32_t* bandEdges, float* bandSum);

    // Filter bank (filterbank/): a whole block of `frames` MDCT frames of a binCount-bin node
    // at once, with the same products and sums as frame after frame through mdctForward or
    // mdctInverse; coefficient j of frame f is bins[j][f]. False, with nothing changed, when
    // this form has none for that bin and frame count (NoMdctAnalysisRun, NoMdctSynthesisRun),
    // and the node goes frame by frame.
    bool (*mdctAnalysisFrames)(const float* forwardMatrix, const float* window, int32_t binCount,
                               float scale, int32_t frames, const float* input, float* overlap,
                               float* const* bins);
    bool (*mdctSynthesisFrames)(const float* forwardMatrix, const float* window, int32_t binCount,
                                float scale, int32_t frames, const float* const* bins,
                                float* overlap, float* output);
    // QMF synthesis with exactly the values of the scalar form (QmfSynthesizeScalar): a block
    // whose ring side wraps runs it in every form, as it always ran the scalar filter.
    void (*qmfSynthesizeScalarValues)(const float* coefficients, float* history,
                                      int32_t* historyPos, int32_t tapCount, const float* low,
                                      const float* high, int32_t pairCount, float* output);

    // Suppression (denoiser/): a block's squares and their sums per subband, and its scaling by
    // the subband gains (SquareSumsScalar, ScaleBandsScalar in SubbandKernels.h).
    void (*subbandSquareSums)(const float* values, const int32_t* subbandEnd, float* squares,
                              float* sums);
    void (*scaleSubbands)(float* samples, const int32_t* subbandEnd, const float* gain,
                          const float* lowCut, float muteGain);
    // Lower median (denoiser/): the values between two bounds and the count of those below
    // (BracketScalar in LowerMedian.h).
    int32_t (*medianBracket)(const float* source, int32_t count, float low, float high,
                             float* middle, int32_t* belowCount);
    // The gain rule per subband (GainRuleScalar in SubbandKernels.h).
    void (*gainRule)(const float* weight, const float* depth, const float* power,
                     const float* releaseFactor, const GainRuleParameters& rule, float* rawGain,
                     float* releaseFloor);
    // The noise tracker's per-subband steps of one hop (TrackNoiseHopScalar in
    // denoiser/NoiseTracker.h).
    int32_t (*trackNoiseHop)(const float* power, NoiseTrackerLanes& lanes);

    // Spectrum analyzer (analyzer/FrameMeasures.h): the range and prominent peaks of a log
    // spectrum (ProminentPeakRange).
    float (*prominentPeakRange)(const float* v, int32_t* count);
    // Spectrum analyzer: the mean of four snapshots' magnitudes (SnapshotMean in
    // analyzer/FrameMeasures.h).
    void (*snapshotMean)(const float* first, const float* second, const float* third,
                         const float* fourth, float* mean);
    // Spectrum analyzer: the census of the history's quiet frames (QuietCensus in
    // analyzer/QuietCensus.h).
    int32_t (*quietCensus)(const float* census, int32_t count, int32_t oldest, float threshold,
                           int32_t* quietest);

    // Engine (engine/FrameIntake.h): both channels' frames windowed in one pass, each as
    // windowFrame does it (WindowFramesScalar); older[c], newer[c] and windowed[c] for c = 0, 1.
    void (*windowFrames)(const float* const* older, const float* const* newer, const float* window,
                         float* const* windowed, float* levels);
};

}  // namespace pelvar

#endif
