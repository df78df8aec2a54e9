#include "analyzer/SpectrumAnalyzer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "analyzer/CriticalBands.h"
#include "analyzer/QuietCensus.h"
#include "fft/Fft.h"
#include "platform/KernelChoice.h"

namespace pelvar {

namespace {

// Delays shorter than this are read as one frame duration: the ring then holds one second and
// the examined frame sits that many frames behind the newest one.
constexpr double kShortDelay = 0.2;
// Longest history accepted, in seconds of hops: a longer ring is refused like a failed
// allocation rather than tying up gigabytes.
constexpr int32_t kMaxHistorySeconds = 60;

constexpr float kInitialBestScore = 900.0f;

// Warm-up: the first frames are too few to judge; frame 6 is the first examined.
constexpr uint64_t kWarmupFrames = 5;
// The tracked profile starts as the mean of frames 2, 3 and 4 (frame 1 may still hold the
// onset of the stream).
constexpr uint64_t kInitialProfileFrame = 4;
constexpr float kInitialProfileFactor = 0.33333334f;
constexpr double kCandidateFactor = 0.3333;

// Quiet frames and the quietest-frame rule.
constexpr double kQuietLevelFactor = 0.5;
constexpr double kQuietShare = 0.18;
constexpr int32_t kNoiseLikePeaks = 20;
constexpr float kNoiseLikeRange = 7.5f;

// Low-band rule: a frame whose energy sits in the lowest bands (hum, rumble) has its bottom
// 100 bins replaced by bins 150..249 so that the profile does not learn the low-band tone.
constexpr float kLowBandPeriodicity = 0.25f;
constexpr int32_t kLowBandAcPeaks = 15;
constexpr int32_t kLowBandPeakBin = 20;
constexpr float kLowBandRangeFull = 7.0f;
constexpr float kLowBandRangeEarly = 6.0f;
constexpr int32_t kLowBandCentroid = 9;
constexpr int32_t kLowBandBins = 100;
constexpr int32_t kLowBandSource = 150;
constexpr double kLowBandDrop = 2.5;
constexpr float kLowBandResidual = 4.5f;

// Broadband rule: flat, aperiodic spectra centred high up.
constexpr float kBroadbandRangeFull = 3.5f;
constexpr float kBroadbandRangeEarly = 3.0f;
constexpr int32_t kBroadbandCentroid = 17;

// Auto-capture: three candidates whose mean magnitude is this low and which agree this well
// are always taken; louder or less consistent sets must improve on the best score so far.
constexpr double kCaptureMeanLimit = 1000.0;
constexpr double kCaptureDisagreementLimit = 1e6;

// trunc(delay x hops) formed in double; a NaN counts as 0 and the value is held well inside
// the 32-bit range so the offsets derived from it cannot overflow.
int32_t TruncatedProduct(float delay, int32_t hops) {
    const double product = static_cast<double>(delay) * hops;
    constexpr double kLimit = 1 << 30;
    if (!(product > -kLimit)) return product < 0 ? -(1 << 30) : 0;
    if (product > kLimit) return 1 << 30;
    return static_cast<int32_t>(product);
}

void ReplaceLowBand(float* bins) {
    for (int32_t k = 0; k < kLowBandBins; ++k) bins[k] = bins[k + kLowBandSource];
}

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer()
    : kernels(&ChosenKernels()), bestScore(kInitialBestScore), modeWord(1) {
    if (!Setup(48000, 0.5f)) throw std::bad_alloc();
    averageSnapshots = true;
    autoCapture = false;
    captureReady = false;
    ringPos = 0;
    snapshotIndex = 0;
    frameCount = 0;
    // The transform tables, built once here rather than by the first frame of a stream (the
    // contents of the work buffer do not matter: every frame writes it whole).
    rdft(kFrameLength, -1, workBuffer, fftWork, fftTable, *kernels);
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
    FreeStorage();
}

void SpectrumAnalyzer::FreeStorage() {
    delete[] history;
    delete[] census;
    delete[] snapshots;
    delete[] candidates;
    history = nullptr;
    census = nullptr;
    snapshots = nullptr;
    candidates = nullptr;
}

bool SpectrumAnalyzer::Setup(int32_t sampleRate, float candidateDelay) {
    std::memset(bandEdges, 0, sizeof(bandEdges));
    FreeStorage();
    // The history is emptied, so its level sum starts again too; a sum carried over from the
    // previous stream would bias the quiet threshold for the rest of this one.
    levelSum = 0.0;

    bool ok = false;
    const CriticalBandTable* table = FindCriticalBands(sampleRate);
    if (table != nullptr) {
        std::memcpy(bandEdges, table->edges, sizeof(bandEdges));
        const int32_t hops = table->hopsPerSecond;
        if (!(static_cast<double>(candidateDelay) >= kShortDelay)) {
            historyLength = hops;
            delayOffset = hops - TruncatedProduct(candidateDelay, hops);
        } else {
            historyLength = TruncatedProduct(candidateDelay, 2 * hops);
            delayOffset = TruncatedProduct(candidateDelay, hops);
        }
        if (historyLength <= kMaxHistorySeconds * hops) {
            history = new (std::nothrow) FrameRecord[historyLength]();
            census = new (std::nothrow) float[kCensusFields * static_cast<size_t>(historyLength)]();
            snapshots = new (std::nothrow) FrameRecord[kSnapshots]();
            candidates = new (std::nothrow) FrameRecord[kCandidates]();
            ok = history != nullptr && census != nullptr && snapshots != nullptr &&
                 candidates != nullptr;
        }
    }
    snapshotsFull = false;
    captureReady = false;
    scannedSlot = -1;
    if (!ok) {
        // Without a rate or storage the analyzer holds nothing at all, so that nothing is
        // left half set up (or leaked by a throwing constructor).
        FreeStorage();
        historyLength = 0;
        delayOffset = 0;
    }
    captureCountdown = historyLength;
    snapshotIndex = 0;
    // A shorter ring than before restarts at its first slot; frame counting goes on.
    if (ringPos >= historyLength) ringPos = 0;
    return ok;
}

void SpectrumAnalyzer::Release() {
    FreeStorage();
}

void SpectrumAnalyzer::AnalyzeFrame(const float* frame, const float* spectrum, float* noiseOut) {
    const float* profile = AnalyzeWindowedFrame(kernels->meanAbsLevel(frame), spectrum);
    std::memcpy(noiseOut, profile, kSpectrumBins * sizeof(float));
}

const float* SpectrumAnalyzer::AnalyzeWindowedFrame(float level, const float* spectrum) {
    if (history != nullptr && snapshots != nullptr && candidates != nullptr) {
        ++frameCount;
        if (frameCount - 1 < static_cast<uint64_t>(historyLength)) {
            currentSlot = static_cast<int32_t>(frameCount - 1);
        } else {
            currentSlot = ringPos;
            if (++ringPos == historyLength) ringPos = 0;
        }
        FrameRecord& record = history[currentSlot];
        if (currentSlot == scannedSlot) scannedSlot = -1;
        MeasureFrame(spectrum, record);
        record.level = level;
        census[kCensusFields * currentSlot] = record.level;
        census[kCensusFields * currentSlot + 1] = record.periodicity;
        levelSum += record.level;
        TrackNoise();
    }
    return captureReady ? capturedProfile : trackedProfile.magnitude;
}

// Fills every field of record except level, in the order the measurements depend on each
// other. logPeakBin keeps its old value when the log spectrum has no peak.
void SpectrumAnalyzer::MeasureFrame(const float* spectrum, FrameRecord& record) {
    // +1 keeps the logarithm of silent bins at 0; it stays in the stored magnitudes.
    kernels->measureSpectrum(spectrum, workBuffer, record.magnitude, plainMagnitude,
                             record.logMagnitude);

    // The inverse transform of the power spectrum is the circular autocorrelation.
    rdft(kFrameLength, -1, workBuffer, fftWork, fftTable, *kernels);
    const float* r = workBuffer;

    // Periodicity: the strongest lag after the correlation has first gone negative, relative to
    // lag 0. A frame that never goes negative keeps -0.5 (and silence gives -infinity).
    record.periodicity = kernels->periodicityPeak(r) / r[0];

    peakLagCount = kernels->autocorrPeaks(r, kPeakScanLength, 0.0f, peakLags);
    record.acPeakCount = peakLagCount;

    kernels->criticalBandSums(plainMagnitude, bandEdges, record.bandSum);
    record.centroidBand = static_cast<int32_t>(CentroidOfBands(record.bandSum));
    record.logRange = kernels->logPeakValleyRange(record.logMagnitude, &record.logPeakBin);
}

void SpectrumAnalyzer::TrackNoise() {
    accepted = false;
    acceptedRule = Rule::kNone;
    if (frameCount <= kWarmupFrames) {
        // too early to judge anything
    } else if (frameCount <= static_cast<uint64_t>(historyLength)) {
        EarlyPhase();
    } else {
        FullPhase();
    }
    UpdateProfile();
}

// While the ring fills there is no level statistic yet: look at the frame half-way back, which
// is examined on two hops in a row.
void SpectrumAnalyzer::EarlyPhase() {
    const FrameRecord& m = history[frameCount / 2];
    if (m.periodicity <= kLowBandPeriodicity && m.acPeakCount < kLowBandAcPeaks &&
        m.logPeakBin < kLowBandPeakBin && m.logRange > kLowBandRangeEarly &&
        m.centroidBand < kLowBandCentroid) {
        AcceptLowBand(m);
    }
    if (m.periodicity < kQuietPeriodicity && m.logRange < kBroadbandRangeEarly &&
        m.centroidBand >= kBroadbandCentroid && !accepted && m.level > kMinimumLevel) {
        Accept(m, Rule::kBroadband);
    }
    AdvanceSnapshot();
}

void SpectrumAnalyzer::FullPhase() {
    --captureCountdown;
    const float threshold = static_cast<float>(kQuietLevelFactor * levelSum / historyLength);
    int64_t delayedSlot = (static_cast<int64_t>(ringPos) + delayOffset) % historyLength;
    if (delayedSlot < 0) delayedSlot += historyLength;
    FrameRecord& delayed = history[delayedSlot];

    // Census from the oldest entry on, so that on equal levels the older frame is the quietest.
    int32_t quietestSlot = -1;
    const int32_t quietCount =
        kernels->quietCensus(census, historyLength, ringPos, threshold, &quietestSlot);
    const FrameRecord* quietest = &history[quietestSlot < 0 ? 0 : quietestSlot];

    if (static_cast<double>(quietCount) / historyLength >= kQuietShare &&
        quietest->level > kMinimumLevel) {
        const int32_t slot = static_cast<int32_t>(quietest - history);
        if (slot != scannedSlot) {
            scannedRange = kernels->prominentPeakRange(quietest->logMagnitude, &scannedPeaks);
            scannedSlot = slot;
        }
        const bool noiseLike = scannedPeaks < kNoiseLikePeaks && scannedRange < kNoiseLikeRange;
        if (autoCapture) CandidateStep(*quietest);
        if (noiseLike) Accept(*quietest, Rule::kQuietest);
    }

    // Once a captured profile is in use, only the quietest-frame rule keeps the tracked one
    // moving.
    if (!accepted && !captureReady && delayed.periodicity <= kLowBandPeriodicity &&
        delayed.acPeakCount < kLowBandAcPeaks && delayed.logPeakBin < kLowBandPeakBin &&
        delayed.logRange > kLowBandRangeFull && delayed.centroidBand < kLowBandCentroid) {
        // The replacement stays in the ring even if the frame is then rejected.
        if (delayedSlot == scannedSlot) scannedSlot = -1;
        ReplaceLowBand(delayed.logMagnitude);
        int32_t peaks = 0;
        const float residual = kernels->prominentPeakRange(delayed.logMagnitude, &peaks);
        if (static_cast<double>(delayed.logRange) - residual > kLowBandDrop &&
            residual < kLowBandResidual) {
            AcceptLowBand(delayed);
        }
    }
    if (delayed.periodicity < kQuietPeriodicity && delayed.logRange < kBroadbandRangeFull &&
        delayed.centroidBand >= kBroadbandCentroid && !accepted && delayed.level > kMinimumLevel &&
        !captureReady) {
        Accept(delayed, Rule::kBroadband);
    }

    // The oldest entry is about to be overwritten. Frame 1's level, added while the ring was
    // filling, is never taken out: it stays in the sum for good.
    levelSum -= census[kCensusFields * ringPos];
    AdvanceSnapshot();
}

void SpectrumAnalyzer::CandidateStep(const FrameRecord& quietest) {
    bool taken = false;
    if (captureCountdown <= 0 && candidateCount < kCandidates) {
        candidates[candidateCount] = quietest;
        ++candidateCount;
        captureCountdown = historyLength;
        taken = true;
    }
    if (candidateCount == kCandidates) {
        EvaluateCandidates();
        candidateCount = 0;
        capturePrimed = true;
    } else if (capturePrimed && taken) {
        EvaluateCandidates();
    }
}

void SpectrumAnalyzer::EvaluateCandidates() {
    const float* c0 = candidates[0].magnitude;
    const float* c1 = candidates[1].magnitude;
    const float* c2 = candidates[2].magnitude;
    float average[kSpectrumBins];
    double disagreement = 0.0;
    double averageSum = 0.0;
    for (int32_t k = 0; k < kSpectrumBins; ++k) {
        average[k] =
            static_cast<float>(kCandidateFactor * (static_cast<double>(c0[k]) + c1[k] + c2[k]));
        averageSum += average[k];
        disagreement += std::fabs(static_cast<double>(c0[k]) - c1[k]);
        disagreement += std::fabs(static_cast<double>(c1[k]) - c2[k]);
    }
    const double mean = averageSum / kSpectrumBins;
    const float score = static_cast<float>(disagreement / mean);

    bool take = false;
    if (mean < kCaptureMeanLimit && disagreement < kCaptureDisagreementLimit) {
        take = true;
    } else if (score < bestScore) {
        take = true;
        bestScore = score;
    }
    if (take) {
        std::memcpy(capturedProfile, average, sizeof(average));
        captureReady = true;
    }
}

void SpectrumAnalyzer::UpdateProfile() {
    if (frameCount == kInitialProfileFrame && historyLength >= 4) {
        const float* a = history[1].magnitude;
        const float* b = history[2].magnitude;
        const float* c = history[3].magnitude;
        for (int32_t k = 0; k < kSpectrumBins; ++k) {
            trackedProfile.magnitude[k] = static_cast<float>(
                (static_cast<double>(a[k]) + b[k] + c[k]) * kInitialProfileFactor);
        }
    }
    if (snapshotsFull) {
        if (!accepted) return;
        if (averageSnapshots) {
            static_assert(kSnapshots == 4, "the mean of four snapshots");
            kernels->snapshotMean(snapshots[0].magnitude, snapshots[1].magnitude,
                                  snapshots[2].magnitude, snapshots[3].magnitude,
                                  trackedProfile.magnitude);
            return;
        }
    }
    // Without averaging the snapshot index stays put, so this is the frame just accepted.
    if (accepted && !averageSnapshots) trackedProfile = snapshots[snapshotIndex];
}

void SpectrumAnalyzer::Accept(const FrameRecord& record, Rule rule) {
    snapshots[snapshotIndex] = record;
    accepted = true;
    acceptedRule = rule;
}

void SpectrumAnalyzer::AcceptLowBand(const FrameRecord& record) {
    Accept(record, Rule::kLowBand);
    ReplaceLowBand(snapshots[snapshotIndex].magnitude);
}

void SpectrumAnalyzer::AdvanceSnapshot() {
    if (!accepted || !averageSnapshots) return;
    if (++snapshotIndex == kSnapshots) {
        snapshotIndex = 0;
        snapshotsFull = true;
    }
}

void SpectrumAnalyzer::SetMode(int32_t word) {
    modeWord = word;
    averageSnapshots = (word & kModeAverage) != 0;
    autoCapture = (word & kModeAutoCapture) != 0;
    if (!autoCapture) captureReady = false;
}

int32_t SpectrumAnalyzer::GetMode() const {
    return modeWord;
}

void SpectrumAnalyzer::ResetCapture() {
    autoCapture = true;
    captureReady = false;
    capturePrimed = false;
    candidateCount = 0;
    captureCountdown = historyLength;
    bestScore = kInitialBestScore;
}

}  // namespace pelvar
