// Block threshold: a robust noise-floor amplitude estimated from the subband samples of the
// hop, in the manner of the universal threshold of wavelet shrinkage (median absolute value
// times sqrt(2 ln n)), taken only over the low block positions that hold nearly all the level.
// The position range (the cutoff) and the estimate are steadied by medians over their recent
// history, and a start gate keeps the threshold huge, so the output starts muted, until the
// input first rises above near-silence.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "denoiser/LowerMedian.h"
#include "denoiser/SubbandDenoiser.h"

namespace pelvar {
namespace {

// Subband level 6 log2(1 + power) - 60, clipped at 0: near-silent subbands add nothing.
constexpr float kLevelScale = 6.0f;
constexpr float kLevelOffset = 60.0f;
constexpr float kLevelShare = 0.999f;         // the cutoff keeps this share of the summed levels
constexpr int32_t kEarlySearchSubbands = 29;  // early on the top three subbands are left out
constexpr int32_t kUnmatchedSubband = 29;     // cutoff subband when the early search fails
constexpr int32_t kMinCutoff = 102;
constexpr int32_t kMaxCutoff = 511;
// Past this many active blocks the cutoff comes from the noise profile and its history.
constexpr int32_t kSettledBlocks = 256;
// Past this many active blocks MODE_SMOOTH takes the median of the estimate history.
constexpr int32_t kSmoothedBlocks = 64;
constexpr float kEstimateScale = 2.965358f;
constexpr float kGateOpenLevel = 10.0f;  // first threshold that counts as signal
constexpr float kGateClosedThreshold = 999999.0f;

int32_t ClampedCutoff(int32_t end) {
    return end < kMinCutoff ? kMinCutoff : (end > kMaxCutoff ? kMaxCutoff : end);
}

// How many of sorted[0..n) are below `value` (Below) or at most `value`: on an ascending
// array the position std::lower_bound (std::upper_bound) finds, counted without a branch on
// the data (a binary search over the history mispredicts about every other step).
template <bool Below>
int32_t CountUpTo(const float* sorted, int32_t n, float value) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) count += Below ? sorted[i] < value : sorted[i] <= value;
    return count;
}

// Replaces one occurrence of `old` in the ascending sorted[0..n) by `value`, keeping the order:
// the window median of a history is then an index, its upkeep one move per step between the
// two positions. Values are never NaN here (estimates of finite squares); were one, the order
// would be lost but every index stays inside the array.
void InsertSorted(float* sorted, int32_t n, float old, float value) {
    int32_t pos = CountUpTo<true>(sorted, n, old);
    if (pos == n) pos = n - 1;
    if (value > sorted[pos]) {
        // The values after pos and below `value` move down one place; those up to pos are all
        // below it.
        const int32_t to = std::max(CountUpTo<true>(sorted, n, value), pos + 1) - 1;
        std::memmove(sorted + pos, sorted + pos + 1, sizeof(float) * (to - pos));
        sorted[to] = value;
    } else {
        // The values before pos and above `value` move up one place; those from pos on are at
        // least `value`.
        const int32_t to = std::min(CountUpTo<false>(sorted, n, value), pos);
        std::memmove(sorted + to + 1, sorted + to, sizeof(float) * (pos - to));
        sorted[to] = value;
    }
}

// Each subband's level and their sum, in subband order.
float BandLevels(const float* power, float* level) {
    float total = 0.0f;
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        float value = kLevelScale * std::log2(1.0f + power[k]) - kLevelOffset;
        if (value < 0.0f) value = 0.0f;
        level[k] = value;
        total += value;
    }
    return total;
}

}  // namespace

float SubbandDenoiser::BlockThreshold() {
    float signalLevel[kSubbandCount];
    const float* bandLevel = signalLevel;
    float total = 0.0f;
    if (activeBlocks > kSettledBlocks) {
        // The noise profile often stays the same for many hops, and with it its levels.
        if (std::memcmp(noiseLevelSource, noisePower, sizeof(noisePower)) != 0) {
            std::memcpy(noiseLevelSource, noisePower, sizeof(noisePower));
            noiseLevelTotal = BandLevels(noisePower, noiseLevel);
        }
        bandLevel = noiseLevel;
        total = noiseLevelTotal;
    } else {
        total = BandLevels(signalPower, signalLevel);
    }

    // Lowest subband up to which the levels reach nearly their whole sum.
    const int32_t searchEnd = activeBlocks >= kSettledBlocks ? kSubbandCount : kEarlySearchSubbands;
    const float wanted = kLevelShare * total;
    int32_t cutoffSubband = kUnmatchedSubband;
    float running = 0.0f;
    for (int32_t k = 0; k < searchEnd; ++k) {
        running += bandLevel[k];
        if (running >= wanted) {
            cutoffSubband = k;
            break;
        }
    }
    cutoff = ClampedCutoff(subbandEnd[cutoffSubband]);

    // The history is written from the first hop so that it holds real values once read. It
    // holds subband classes (cutoffs come only from subbandEnd), counted per class, so its
    // median is a walk over 33 counts instead of a selection among 256 values.
    const int32_t newClass = cutoffSubband + 1;
    --cutoffClassCount[cutoffClass[cutoffIndex]];
    ++cutoffClassCount[newClass];
    cutoffClass[cutoffIndex] = static_cast<uint8_t>(newClass);
    cutoffIndex = (cutoffIndex + 1) % kCutoffHistoryLength;
    if (activeBlocks >= kSettledBlocks) {
        int32_t rank = (kCutoffHistoryLength - 1) / 2;
        int32_t c = 0;
        while (rank >= cutoffClassCount[c]) rank -= cutoffClassCount[c++];
        cutoff = c == 0 ? 0 : ClampedCutoff(subbandEnd[c - 1]);
    }

    const float medianSquare =
        LowerMedianNear(blockSquares, cutoff, lastMedianSquare, scratch, *kernels);
    lastMedianSquare = medianSquare;
    // The universal threshold's factor changes only with the cutoff.
    if (cutoff != factorCutoff) {
        factorCutoff = cutoff;
        cutoffFactor = std::sqrt(2.0f * std::log(static_cast<float>(cutoff)));
    }
    thresholdEstimate = kEstimateScale * std::sqrt(medianSquare) * cutoffFactor;
    InsertSorted(thresholdSorted, kThresholdHistoryLength, thresholdHistory[thresholdIndex],
                 thresholdEstimate);
    thresholdHistory[thresholdIndex] = thresholdEstimate;
    thresholdIndex = (thresholdIndex + 1) % kThresholdHistoryLength;

    float blockThreshold = thresholdEstimate;
    if ((modeFlags & MODE_SMOOTH) && activeBlocks >= kSmoothedBlocks) {
        blockThreshold = thresholdSorted[(kThresholdHistoryLength - 1) / 2];
    }

    if (!started) {
        // The opening hop itself is still treated as silence.
        if (blockThreshold >= kGateOpenLevel) started = 1;
        blockThreshold = kGateClosedThreshold;
    } else if (activeBlocks < INT32_MAX) {
        // Counts on past the thresholds above and saturates instead of wrapping.
        ++activeBlocks;
    }
    return blockThreshold;
}

}  // namespace pelvar
