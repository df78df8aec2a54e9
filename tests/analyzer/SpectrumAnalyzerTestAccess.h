// Test-only view of a SpectrumAnalyzer's internals (the class names this as its friend); the one
// accessor of the class for every test binary.
#ifndef PELVAR_TESTS_ANALYZER_SPECTRUMANALYZERTESTACCESS_H
#define PELVAR_TESTS_ANALYZER_SPECTRUMANALYZERTESTACCESS_H

#include <cstdint>
#include <cstring>

#include "analyzer/FrameMeasures.h"
#include "analyzer/QuietCensus.h"
#include "analyzer/SpectrumAnalyzer.h"

namespace pelvar {

class SpectrumAnalyzerTestAccess {
public:
    explicit SpectrumAnalyzerTestAccess(SpectrumAnalyzer& analyzer) : a(analyzer) {}

    const int32_t* BandEdges() const { return a.bandEdges; }
    int32_t HistoryLength() const { return a.historyLength; }
    int32_t DelayOffset() const { return a.delayOffset; }
    FrameRecord* History() const { return a.history; }
    FrameRecord& Entry(int32_t slot) const { return a.history[slot]; }
    // The census values brought back in line with records a test wrote through Entry, and the
    // kept scan of the quietest frame dropped.
    void SyncWithRecords() const {
        for (int32_t s = 0; s < a.historyLength; ++s) {
            a.census[kCensusFields * s] = a.history[s].level;
            a.census[kCensusFields * s + 1] = a.history[s].periodicity;
        }
        a.scannedSlot = -1;
    }
    // Whether the kept scan of the quietest frame, if any, is that of its slot's log spectrum.
    bool KeptScanIsCurrent() const {
        if (a.scannedSlot < 0) return true;
        int32_t peaks = 0;
        const float range = ProminentPeakRange(a.history[a.scannedSlot].logMagnitude, &peaks);
        return peaks == a.scannedPeaks && std::memcmp(&range, &a.scannedRange, sizeof(range)) == 0;
    }
    // Whether the census values are those of the records, to the bit.
    bool CensusMatchesHistory() const {
        for (int32_t s = 0; s < a.historyLength; ++s) {
            const float held[kCensusFields] = {a.history[s].level, a.history[s].periodicity};
            if (std::memcmp(held, &a.census[kCensusFields * s], sizeof(held)) != 0) return false;
        }
        return true;
    }
    int32_t& RingPos() const { return a.ringPos; }
    int32_t CurrentSlot() const { return a.currentSlot; }
    uint64_t& FrameCount() const { return a.frameCount; }
    double& LevelSum() const { return a.levelSum; }
    FrameRecord& TrackedProfile() const { return a.trackedProfile; }
    float* CapturedProfile() const { return a.capturedProfile; }
    FrameRecord* Snapshots() const { return a.snapshots; }
    int32_t& SnapshotIndex() const { return a.snapshotIndex; }
    bool& SnapshotsFull() const { return a.snapshotsFull; }
    FrameRecord* Candidates() const { return a.candidates; }
    int32_t& CandidateCount() const { return a.candidateCount; }
    int32_t& CaptureCountdown() const { return a.captureCountdown; }
    bool& CapturePrimed() const { return a.capturePrimed; }
    bool& CaptureReady() const { return a.captureReady; }
    float& BestScore() const { return a.bestScore; }
    bool AverageSnapshots() const { return a.averageSnapshots; }
    bool AutoCapture() const { return a.autoCapture; }
    bool Accepted() const { return a.accepted; }
    using Rule = SpectrumAnalyzer::Rule;
    Rule AcceptedRule() const { return a.acceptedRule; }
    void EvaluateCandidates() const { a.EvaluateCandidates(); }
    // The auto-capture rearmed from scratch (ResetCapture with the capture mode on).
    bool Rearmed() const {
        return a.autoCapture && !a.captureReady && !a.capturePrimed && a.candidateCount == 0 &&
               a.captureCountdown == a.historyLength && a.bestScore == 900.0f;
    }

private:
    SpectrumAnalyzer& a;
};

}  // namespace pelvar

#endif
