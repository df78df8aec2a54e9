// Per-channel analyzer: measures every 1024-sample frame, keeps about one second of history and
// maintains the noise profile the denoiser reads. Setup() sizes all storage; AnalyzeFrame()
// never allocates.
//
// Each hop the frame is measured into the history ring (level, magnitude spectrum,
// autocorrelation periodicity and peaks, critical-band centroid, log-spectrum range), recent
// entries are classified, and a frame judged to be noise is copied into a ring of four
// snapshots. The tracked profile follows the accepted frames (mean of the last four, or the
// latest); the auto-capture gathers three quiet frames at least a ring apart into a captured
// profile that, once taken, is what the denoiser receives.
#ifndef PELVAR_ANALYZER_SPECTRUMANALYZER_H
#define PELVAR_ANALYZER_SPECTRUMANALYZER_H

#include <cstdint>

#include "analyzer/ChannelAnalysis.h"
#include "analyzer/FrameMeasures.h"
#include "analyzer/FrameRecord.h"
#include "platform/KernelTable.h"

namespace pelvar {

class SpectrumAnalyzer {
public:
    // Mode word bits: bit value 1 averages the last four snapshots into the tracked profile,
    // bit value 4 runs the auto-capture. Other bits are only kept.
    static constexpr int32_t kModeAverage = 1;
    static constexpr int32_t kModeAutoCapture = 4;

    // Sets itself up for 48000 Hz, running the kernels of ChosenKernels(); throws
    // std::bad_alloc if that storage cannot be had.
    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Sizes the history for sampleRate (48000, 44100 or 32000) and candidateDelay seconds and
    // empties it; frame counting, the profiles and the mode carry over. Returns false, leaving
    // the analyzer without history, when the rate has no band table or the storage cannot be
    // allocated; AnalyzeFrame then only delivers the tracked profile.
    bool Setup(int32_t sampleRate, float candidateDelay);
    // Frees the history, snapshots and candidates.
    void Release();
    // frame: 1024 windowed samples; spectrum: its forward rdft; noiseOut: 512 bins, written.
    void AnalyzeFrame(const float* frame, const float* spectrum, float* noiseOut);
    // The same for a frame whose mean level (MeanAbsLevel) its windowing measured; returns
    // the 512 bins AnalyzeFrame would write, valid until the next call of either.
    const float* AnalyzeWindowedFrame(float level, const float* spectrum);
    void SetMode(int32_t word);
    int32_t GetMode() const;
    // Rearms the auto-capture from scratch; the captured profile stops reaching the output.
    void ResetCapture();
    // The kernel form of the next frames' passes.
    void SetKernels(const KernelTable& table) {
        kernels = &table;
        scannedSlot = -1;
    }

private:
    friend class SpectrumAnalyzerTestAccess;

    // Which rule accepted this hop's frame; kept for inspection only.
    enum class Rule : int32_t { kNone, kQuietest, kLowBand, kBroadband };

    static constexpr int32_t kSnapshots = 4;

    static constexpr int32_t kCandidates = 3;

    void FreeStorage();
    void MeasureFrame(const float* spectrum, FrameRecord& record);
    void TrackNoise();
    void EarlyPhase();
    void FullPhase();
    void CandidateStep(const FrameRecord& quietest);
    void EvaluateCandidates();
    void UpdateProfile();
    void Accept(const FrameRecord& record, Rule rule);
    void AcceptLowBand(const FrameRecord& record);
    void AdvanceSnapshot();

    const KernelTable* kernels;
    int32_t bandEdges[kCriticalBands] = {};
    int32_t historyLength = 0;
    int32_t delayOffset = 0;
    FrameRecord* history = nullptr;
    // The level and periodicity of each history slot's record, kCensusFields values a slot
    // (QuietCensus.h).
    float* census = nullptr;
    // The prominent-peak scan of the quietest frame's log spectrum, kept while that slot's log
    // spectrum stays as it is: the quietest frame is mostly the same one for many hops. -1: none.
    int32_t scannedSlot = -1;
    float scannedRange = 0.0f;
    int32_t scannedPeaks = 0;
    int32_t ringPos = 0;
    int32_t currentSlot = 0;
    uint64_t frameCount = 0;
    double levelSum = 0.0;
    int32_t peakLags[kMaxPeakLags] = {};
    int32_t peakLagCount = 0;
    alignas(16) float fftTable[kFrameLength] = {};
    int32_t fftWork[kFrameLength] = {};
    alignas(16) float workBuffer[kFrameLength] = {};
    // The frame's magnitudes before the +1 of the log pass, which the band sums read.
    alignas(32) float plainMagnitude[kSpectrumBins] = {};
    FrameRecord trackedProfile = {};
    alignas(16) float capturedProfile[kSpectrumBins] = {};
    FrameRecord* snapshots = nullptr;
    int32_t snapshotIndex = 0;
    bool snapshotsFull = false;
    FrameRecord* candidates = nullptr;
    int32_t candidateCount = 0;
    int32_t captureCountdown = 0;
    bool capturePrimed = false;
    bool captureReady = false;
    float bestScore = 0.0f;
    int32_t modeWord = 0;
    bool averageSnapshots = false;
    bool autoCapture = false;
    bool accepted = false;
    Rule acceptedRule = Rule::kNone;
};

}  // namespace pelvar

#endif
