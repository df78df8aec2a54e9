// Per-channel subband denoiser. Owns an analysis and a synthesis filter-bank tree (25 QMF
// pairs, 2 MDCT pairs with 20 bin-node pairs) that split the signal into 32 subbands in
// ascending frequency; per hop it takes 512 samples in (FeedInput), attenuates every subband
// (SuppressBlock) and returns 512 samples (ProduceOutput), delayed by 1186 samples. Everything
// is allocated at construction; a hop allocates nothing. There is no reset: the tree and the
// suppression state persist across the engine's format changes and resets, except for the
// tracked mode's noise tracker, which the engine restarts with every stream (RestartTracking).
#ifndef PELVAR_DENOISER_SUBBANDDENOISER_H
#define PELVAR_DENOISER_SUBBANDDENOISER_H

#include <cstdint>
#include <memory>

#include "denoiser/TrackedSuppression.h"
#include "platform/FrameGeometry.h"
#include "platform/KernelTable.h"

namespace pelvar {

class FilterNode;
class QmfAnalysisNode;
class QmfSynthesisNode;
class MdctAnalysisNode;
class MdctSynthesisNode;

// Mode flags of the denoiser (the engine's modes map onto them).
constexpr int32_t MODE_SMOOTH = 1;   // five-subband noise average, 1-2-1 gain smoothing,
                                     // median of the last 64 block thresholds
constexpr int32_t MODE_LOW_CUT = 2;  // always scale by the gain, extra cut on subbands 0..5
constexpr int32_t MODE_TRACKED = 4;  // the tracked noise and its gain rule (TrackedSuppression.h)

constexpr int32_t kNodeTableSize = 60;
// Lengths of the block threshold's histories (BlockThreshold.cpp).
constexpr int32_t kThresholdHistoryLength = 64;
constexpr int32_t kCutoffHistoryLength = 256;
// Taps of the masking spread across subbands (SubbandSuppression.cpp).
constexpr int32_t kSpreadingLength = 37;

class SubbandDenoiser {
public:
    // Builds both trees, running the kernels of `kernels` (ChosenKernels() without one); throws
    // std::bad_alloc when a node cannot be allocated (a partly built denoiser is destroyed with
    // the exception, never used).
    SubbandDenoiser();
    explicit SubbandDenoiser(const KernelTable& kernels);
    ~SubbandDenoiser();
    SubbandDenoiser(const SubbandDenoiser&) = delete;
    SubbandDenoiser& operator=(const SubbandDenoiser&) = delete;

    // Takes `count` (512) samples from the engine's input ring, starting at readPos and
    // continuing at 0 past ringSize, and runs them through the analysis tree.
    void FeedInput(const float* ring, int32_t count, int32_t readPos, int32_t ringSize);
    // Moves the hop's samples from the analysis leaves to the synthesis leaves, scaled by
    // each subband's gain.
    void SuppressBlock();
    // Runs the synthesis tree and writes 512 samples to destination.
    void ProduceOutput(float* destination);

    // 512 noise magnitudes per FFT bin (ChannelAnalysis::noiseSpectrum).
    void TakeNoiseSpectrum(const float* noiseSpectrum);
    void SetStrength(float value);
    void GetStrength(float* out) const;
    void SetModeFlags(int32_t flags);
    // The kernel form of every node and of the medians from the next hop on.
    void SetKernels(const KernelTable& table);
    int32_t ModeFlags() const { return modeFlags; }
    // A new stream for the tracked mode's noise tracker (the rest of the state persists).
    void RestartTracking() { tracked.Reset(); }

private:
    friend class SubbandDenoiserTestAccess;

    struct Subband {
        FilterNode* analysisLeaf;
        FilterNode* synthesisLeaf;
    };

    // Tree building (SubbandDenoiser.cpp).
    void SplitDown(int32_t depth, int32_t index, bool synthesis, int32_t& counter);
    int32_t CollectSubbands(FilterNode* node, bool synthesis, int32_t& counter);
    // Suppression (SubbandSuppression.cpp) and block threshold (BlockThreshold.cpp).
    void InitSuppressionState();
    void GatherSubbands();   // analysis leaves -> blockSamples
    void SuppressSamples();  // the gain rule, applied to blockSamples in place
    void ScatterSubbands();  // blockSamples -> synthesis leaves
    float BlockThreshold();

    // Fields in declared order.
    const KernelTable* kernels;
    std::unique_ptr<QmfAnalysisNode> analysisQmf[kNodeTableSize];
    std::unique_ptr<QmfSynthesisNode> synthesisQmf[kNodeTableSize];
    std::unique_ptr<MdctAnalysisNode> analysisMdct[kNodeTableSize];
    std::unique_ptr<MdctSynthesisNode> synthesisMdct[kNodeTableSize];
    Subband subbands[kSubbandCount] = {};
    float rawGain[kSubbandCount] = {};
    float gain[kSubbandCount] = {};
    float noisePower[kSubbandCount] = {};
    float maskedNoise[kSubbandCount] = {};
    bool maskedNoiseCurrent = false;  // maskedNoise is the spread of the present noisePower
    float smoothedNoise[kSubbandCount] = {};
    float snrWeight[kSubbandCount] = {};
    float noiseEnergy = 0.0f;
    // The noise spectrum noisePower and noiseEnergy were last taken from, once there was one.
    float takenNoise[kSpectrumBins] = {};
    bool noiseTaken = false;
    // The block threshold's levels of noisePower, as they were when it last held these values
    // (all zeros: the levels of zero powers).
    float noiseLevelSource[kSubbandCount] = {};
    float noiseLevel[kSubbandCount] = {};
    float noiseLevelTotal = 0.0f;
    alignas(16) float blockSamples[kHopLength] = {};
    alignas(16) float blockSquares[kHopLength] = {};
    float signalPower[kSubbandCount] = {};
    float maskedSignal[kSubbandCount] = {};
    float bandDepth[kSubbandCount] = {};
    int32_t activeBlocks = 0;
    float thresholdEstimate = 0.0f;
    int32_t thresholdIndex = 0;
    float thresholdHistory[kThresholdHistoryLength] = {};
    float thresholdSorted[kThresholdHistoryLength] = {};  // the same values, ascending
    float lastMedianSquare = 0.0f;                        // the last hop's, a pivot hint
    int32_t cutoff = 511;
    int32_t factorCutoff = 0;  // the cutoff cutoffFactor was computed for (0: none yet)
    float cutoffFactor = 0.0f;
    int32_t cutoffIndex = 0;
    // The cutoff history as classes (0: not written yet, k + 1: subbandEnd[k]) and their counts.
    uint8_t cutoffClass[kCutoffHistoryLength] = {};
    int16_t cutoffClassCount[kSubbandCount + 1] = {kCutoffHistoryLength};
    alignas(16) float scratch[kHopLength] = {};
    float spreadingTable[kSpreadingLength] = {};
    float floorTable[kSubbandCount] = {};
    float releaseFloor[kSubbandCount] = {};
    float releaseFactor[kSubbandCount] = {};  // releaseFloor per raw gain, falling with j
    float subbandSize[kSubbandCount] = {};    // positions per subband
    int32_t sampleWiseSubbands = 0;           // the leading subbands of two positions each
    bool treeLayout = false;                  // subbandEnd is kTreeLayout (SubbandKernels.h)
    float strength = 0.5f;
    int32_t subbandEnd[kSubbandCount] = {};
    int32_t started = 0;
    int32_t modeFlags = MODE_SMOOTH;
    TrackedSuppression tracked;
};

}  // namespace pelvar

#endif
