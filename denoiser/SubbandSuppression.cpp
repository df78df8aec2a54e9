// Per-hop suppression: one power gain per subband, from a magnitude subtraction against an
// amplitude threshold. The threshold is the block threshold (BlockThreshold.cpp) scaled by the
// strength, by a weight that falls with the subband's SNR after spreading across neighbouring
// subbands, and by an emphasis that lifts it in subbands far below the loudest one when the
// block stands out from the noise. A release limit keeps gains from collapsing between hops.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "denoiser/BandSpreading.h"
#include "denoiser/SubbandDenoiser.h"
#include "denoiser/SubbandKernels.h"
#include "filterbank/FilterNode.h"

namespace pelvar {
namespace {

// Brings the squared noise magnitudes of the unnormalised frame transform to the scale of the
// squared subband samples they are compared with.
constexpr float kNoiseBinScale = 0.00390625f;
// Lower bound of every power and energy, so that every ratio and logarithm stays finite.
constexpr float kPowerFloor = 1.0f;
// Leaves of this block length move sample by sample (GatherSubbands).
constexpr int32_t kSampleWiseLength = 2;

// Spreading across subbands: the classic masking spreading function in dB, taken over the
// subband index distance d (with the usual 0.474 offset), for d = -5..31.
static_assert(kSpreadingLength == kSpreadingWeights, "one weight per subband distance");
constexpr double kSpreadOffset = 0.474;
constexpr double kSpreadBase = 15.81;
constexpr double kSpreadSlope = 7.5;
constexpr double kSpreadCurve = 17.5;

// Floor added to both masked powers, in dB per subband: lowest in the mid subbands.
constexpr float kFloorDb[kSubbandCount] = {
    -17, -18, -19,   -20, -21,   -22, -23, -24, -25, -25, -25, -25, -25, -25, -24, -23,
    -22, -19, -18.5, -18, -17.5, -17, -17, -17, -17, -17, -17, -17, -17, -17, -17, -17};

constexpr float kSmoothingWeight = 0.2f;  // five-subband average of the masked noise
constexpr float kSnrLimitDb = 36.0f;      // above it the threshold weight stays at its minimum
constexpr float kSnrWeightMin = 0.1f;
// A power ratio from which the SNR is above kSnrLimitDb whatever the logarithm's rounding
// (20 log10 64 = 36.12 dB).
constexpr float kSnrLimitRatio = 64.0f;
constexpr float kSnrSlopeOffsetDb = 40.0f;  // weight = (40 - dB) * 0.025: 1 at 0 dB, 0.1 at 36
constexpr float kSnrSlope = 0.025f;
constexpr int32_t kFirstDepthSubband = 3;         // depth and emphasis start above the lowest three
constexpr int32_t kFirstLoudnessSubband = 4;      // the loudest subband is sought from here on
constexpr float kInverseDepthCount = 0.0344828f;  // 1/29 for subbands 3..31
constexpr float kStrengthScale = 0.4f;
constexpr float kMinAmplitudeGain = 0.01f;  // below it the gain drops to its minimum
constexpr float kMinPowerGain = 0.0001f;
constexpr float kReleaseBase = 0.85f;      // per-hop fall limit: 0.85 in subband 0 ...
constexpr float kReleaseStep = 0.0075f;    // ... down to 0.6175 in subband 31
constexpr float kNeighbourWeight = 0.25f;  // 1-2-1 smoothing of the gains
constexpr float kCentreWeight = 0.5f;

// Extra low-cut on the six lowest subbands (dB / 8 at full strength: -48 ... -4.8 dB).
constexpr float kLowCutExponent[kLowCutSubbands] = {-6.0f, -4.0f, -3.0f, -2.0f, -1.2f, -0.6f};

// The five-subband average of the masked noise, from the neighbours in ascending order (as
// one sum that starts at 0: adding the first to 0 changes nothing, every masked power being at
// least 1).
inline float SmoothedOf(float a, float b, float c, float d, float e) {
    return 1.0f + kSmoothingWeight * ((((a + b) + c) + d) + e);
}

}  // namespace

void SubbandDenoiser::InitSuppressionState() {
    for (int32_t index = 0; index < kSpreadingLength; ++index) {
        const double x = (index - kSpreadBelow) + kSpreadOffset;
        const double db = kSpreadBase + kSpreadSlope * x - kSpreadCurve * std::sqrt(1.0 + x * x);
        spreadingTable[index] = static_cast<float>(std::pow(10.0, 0.1 * db));
    }
    for (int32_t j = 0; j < kSubbandCount; ++j) {
        floorTable[j] = static_cast<float>(std::pow(10.0, 0.05 * kFloorDb[j]));
        releaseFactor[j] = kReleaseBase - kReleaseStep * static_cast<float>(j);
        subbandSize[j] = static_cast<float>(subbandEnd[j] - (j == 0 ? 0 : subbandEnd[j - 1]));
        rawGain[j] = 0.0f;
        releaseFloor[j] = 0.0f;
    }
    treeLayout = std::equal(subbandEnd, subbandEnd + kSubbandCount, kTreeLayout.end);
    sampleWiseSubbands = 0;
    while (sampleWiseSubbands < kSubbandCount &&
           subbandEnd[sampleWiseSubbands] == kSampleWiseLength * (sampleWiseSubbands + 1)) {
        ++sampleWiseSubbands;
    }
    noiseEnergy = 0.0f;
    maskedNoiseCurrent = false;
    strength = 0.5f;
    modeFlags = MODE_SMOOTH;
    activeBlocks = 0;
    thresholdEstimate = 0.0f;
    thresholdIndex = 0;
    cutoff = 511;
    cutoffIndex = 0;
    started = 0;
    tracked.Configure(subbandEnd);
}

void SubbandDenoiser::TakeNoiseSpectrum(const float* noiseSpectrum) {
    // The noise profile often stays as it is for many hops, and with it its subband powers.
    if (noiseTaken && std::memcmp(takenNoise, noiseSpectrum, sizeof(takenNoise)) == 0) return;
    std::memcpy(takenNoise, noiseSpectrum, sizeof(takenNoise));
    noiseTaken = true;
    maskedNoiseCurrent = false;
    float sums[kSubbandCount];
    kernels->subbandSquareSums(noiseSpectrum, subbandEnd, nullptr, sums);
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        const float scaled = sums[k] * kNoiseBinScale;
        noisePower[k] = scaled / subbandSize[k];
    }
    noiseEnergy = kPowerFloor;
    for (int32_t k = 0; k < kSubbandCount; ++k) noiseEnergy += sums[k] * kNoiseBinScale;
}

namespace {

// A leaf's block of Length samples into `destination` (analysis leaves) or from `source`
// (synthesis leaves): a copy of constant length straight from or into the leaf's ring where it
// does not wrap there, else through the ring's own read or write (the same samples).
template <int32_t Length>
inline void TakeLeaf(FilterNode& leaf, float* destination) {
    if (leaf.OwnerSpanLength() >= Length) {
        std::memcpy(destination, leaf.OwnerSpanStart(), sizeof(float) * Length);
        leaf.OwnerSpanAdvance(Length);
    } else {
        leaf.Read(destination, Length);
    }
}
template <int32_t Length>
inline void GiveLeaf(FilterNode& leaf, const float* source) {
    if (leaf.OwnerSpanLength() >= Length) {
        std::memcpy(leaf.OwnerSpanStart(), source, sizeof(float) * Length);
        leaf.OwnerSpanAdvance(Length);
    } else {
        leaf.Write(source, Length);
    }
}

// The tree's leaves after the two-sample ones, in groups of kGroupSubbands of one length
// (kTreeLayout), by TakeLeaf or GiveLeaf.
template <bool Take, typename LeafOf, int32_t... Group>
inline void MoveGroups(std::integer_sequence<int32_t, Group...>, LeafOf leafOf, float* samples) {
    const auto move = [&](auto length, int32_t first) {
        for (int32_t k = first; k < first + kGroupSubbands; ++k) {
            float* block = samples + kTreeLayout.end[k - 1];
            if constexpr (Take) {
                TakeLeaf<decltype(length)::value>(leafOf(k), block);
            } else {
                GiveLeaf<decltype(length)::value>(leafOf(k), block);
            }
        }
    };
    (move(std::integral_constant<int32_t, kFirstGroupLength << Group>(),
          kPairSubbands + Group * kGroupSubbands),
     ...);
}

}  // namespace

// The two-sample leaves (the MDCT bins, the lowest subbands) move sample by sample: two pops or
// pushes cost less than one block read or write. The longer ones of the tree's layout are
// copied at their constant lengths (a ring copy of varying length mispredicts its loop ends).
void SubbandDenoiser::GatherSubbands() {
    int32_t k = 0;
    for (; k < sampleWiseSubbands; ++k) {
        FilterNode& leaf = *subbands[k].analysisLeaf;
        blockSamples[kSampleWiseLength * k] = leaf.Pop();
        blockSamples[kSampleWiseLength * k + 1] = leaf.Pop();
    }
    if (treeLayout) {
        MoveGroups<true>(
            std::make_integer_sequence<int32_t, kGroupCount>(),
            [this](int32_t j) -> FilterNode& { return *subbands[j].analysisLeaf; }, blockSamples);
        return;
    }
    for (int32_t begin = kSampleWiseLength * k; k < kSubbandCount; ++k) {
        subbands[k].analysisLeaf->Read(blockSamples + begin, subbandEnd[k] - begin);
        begin = subbandEnd[k];
    }
}

void SubbandDenoiser::ScatterSubbands() {
    int32_t k = 0;
    for (; k < sampleWiseSubbands; ++k) {
        FilterNode& leaf = *subbands[k].synthesisLeaf;
        leaf.Push(blockSamples[kSampleWiseLength * k]);
        leaf.Push(blockSamples[kSampleWiseLength * k + 1]);
    }
    if (treeLayout) {
        MoveGroups<false>(
            std::make_integer_sequence<int32_t, kGroupCount>(),
            [this](int32_t j) -> FilterNode& { return *subbands[j].synthesisLeaf; }, blockSamples);
        return;
    }
    for (int32_t begin = kSampleWiseLength * k; k < kSubbandCount; ++k) {
        subbands[k].synthesisLeaf->Write(blockSamples + begin, subbandEnd[k] - begin);
        begin = subbandEnd[k];
    }
}

void SubbandDenoiser::SuppressBlock() {
    GatherSubbands();
    SuppressSamples();
    ScatterSubbands();
}

void SubbandDenoiser::SuppressSamples() {
    // Subband powers of this block. The block energy adds the subband sums, not every square:
    // one chain of 512 dependent additions would cost more than the rest of the hop (the sum
    // moves only by rounding).
    float sums[kSubbandCount];
    kernels->subbandSquareSums(blockSamples, subbandEnd, blockSquares, sums);
    float blockEnergy = kPowerFloor;
    for (int32_t k = 0; k < kSubbandCount; ++k) blockEnergy += sums[k];
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        const float power = sums[k] / subbandSize[k];
        signalPower[k] = power < kPowerFloor ? kPowerFloor : power;
    }

    // How far the block as a whole stands out from the noise: 0.5 at ten times the noise
    // energy, towards 1 above and 0 below.
    const float snrSigmoid = 1.0f / (1.0f + std::exp(1.0f - std::log10(blockEnergy / noiseEnergy)));

    // Masking-style spreading of signal and noise across subbands.
    float maxMaskedSignal = kPowerFloor;
    // The masked noise changes only with noisePower (TakeNoiseSpectrum).
    kernels->spreadBands(spreadingTable, floorTable, signalPower,
                         maskedNoiseCurrent ? nullptr : noisePower, maskedSignal, maskedNoise);
    maskedNoiseCurrent = true;
    for (int32_t j = kFirstLoudnessSubband; j < kSubbandCount; ++j) {
        if (maskedSignal[j] > maxMaskedSignal) maxMaskedSignal = maskedSignal[j];
    }

    const float blockThreshold = BlockThreshold();

    if (modeFlags & MODE_SMOOTH) {
        // A neighbour beyond either end stands in with the subband's own value. The sums run
        // from the lowest neighbour up, each a chain of four additions.
        const float* m = maskedNoise;
        constexpr int32_t last = kSubbandCount - 1;
        smoothedNoise[0] = SmoothedOf(m[0], m[0], m[0], m[1], m[2]);
        smoothedNoise[1] = SmoothedOf(m[1], m[0], m[1], m[2], m[3]);
        for (int32_t j = 2; j < last - 1; ++j) {
            smoothedNoise[j] = SmoothedOf(m[j - 2], m[j - 1], m[j], m[j + 1], m[j + 2]);
        }
        smoothedNoise[last - 1] =
            SmoothedOf(m[last - 3], m[last - 2], m[last - 1], m[last], m[last - 1]);
        smoothedNoise[last] = SmoothedOf(m[last - 2], m[last - 1], m[last], m[last], m[last]);
    } else {
        for (int32_t j = 0; j < kSubbandCount; ++j) smoothedNoise[j] = maskedNoise[j];
    }

    // The cleaner a subband, the less of the threshold it gets.
    for (int32_t j = 0; j < kSubbandCount; ++j) {
        if (maskedSignal[j] < smoothedNoise[j]) {
            snrWeight[j] = 1.0f;
            continue;
        }
        const float ratio = maskedSignal[j] / smoothedNoise[j];
        if (ratio >= kSnrLimitRatio) {
            snrWeight[j] = kSnrWeightMin;  // without the logarithm
            continue;
        }
        const float snrDb = 20.0f * std::log10(ratio);
        snrWeight[j] =
            snrDb > kSnrLimitDb ? kSnrWeightMin : (kSnrSlopeOffsetDb - snrDb) * kSnrSlope;
    }

    // Depth of each subband below the loudest one.
    float depthSum = 0.0f;
    for (int32_t j = kFirstDepthSubband; j < kSubbandCount; ++j) {
        bandDepth[j] = 1.0f - maskedSignal[j] / maxMaskedSignal;
        depthSum += bandDepth[j];
    }
    const float meanDepth = depthSum * kInverseDepthCount;

    const float scaledStrength = kStrengthScale * strength;
    // A gain may rise at once but fall only by a bounded factor per hop, faster in the higher
    // subbands (releaseFactor).
    const GainRuleParameters rule = {snrSigmoid,     meanDepth,         scaledStrength,
                                     blockThreshold, kMinAmplitudeGain, kMinPowerGain};
    kernels->gainRule(snrWeight, bandDepth, signalPower, releaseFactor, rule, rawGain,
                      releaseFloor);

    if (modeFlags & MODE_SMOOTH) {
        gain[0] = rawGain[0];
        gain[kSubbandCount - 1] = rawGain[kSubbandCount - 1];
        for (int32_t j = 1; j < kSubbandCount - 1; ++j) {
            gain[j] =
                (rawGain[j + 1] + rawGain[j - 1]) * kNeighbourWeight + rawGain[j] * kCentreWeight;
        }
    } else {
        for (int32_t j = 0; j < kSubbandCount; ++j) gain[j] = rawGain[j];
    }

    tracked.Apply(*kernels, signalPower, strength, (modeFlags & MODE_TRACKED) != 0, gain);

    if (modeFlags & MODE_LOW_CUT) {
        float lowCut[kLowCutSubbands];
        for (int32_t k = 0; k < kLowCutSubbands; ++k) {
            lowCut[k] = std::pow(10.0f, scaledStrength * kLowCutExponent[k]);
        }
        kernels->scaleSubbands(blockSamples, subbandEnd, gain, lowCut, kMinPowerGain);
    } else {
        kernels->scaleSubbands(blockSamples, subbandEnd, gain, nullptr, kMinPowerGain);
    }
}

void SubbandDenoiser::SetStrength(float value) {
    // A NaN would reach every gain; the last good strength stays.
    if (std::isnan(value)) return;
    strength = value > 1.0f ? 1.0f : (value < 0.0f ? 0.0f : value);
}

void SubbandDenoiser::GetStrength(float* out) const {
    *out = strength;
}

void SubbandDenoiser::SetModeFlags(int32_t flags) {
    modeFlags = flags;
}

}  // namespace pelvar
