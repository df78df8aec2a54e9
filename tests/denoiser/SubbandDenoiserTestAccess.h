// Test-only view of a SubbandDenoiser's internals (the class names this as its friend): the
// tree's leaves and nodes, the suppression's state, the mode flags. The one accessor of the
// class for every test binary.
#ifndef PELVAR_TESTS_DENOISER_SUBBANDDENOISERTESTACCESS_H
#define PELVAR_TESTS_DENOISER_SUBBANDDENOISERTESTACCESS_H

#include <cstdint>

#include "denoiser/SubbandDenoiser.h"
#include "filterbank/FilterNode.h"
#include "filterbank/MdctNode.h"
#include "filterbank/QmfNode.h"

namespace pelvar {

class SubbandDenoiserTestAccess {
public:
    // The tree.
    // Moves each subband's new block from its analysis leaf to its synthesis leaf, optionally
    // adding the block's energy to energy[k]: the suppression with every gain 1.
    static void PassSubbands(SubbandDenoiser& d, double* energy = nullptr) {
        float block[kHopLength];
        for (int32_t k = 0; k < kSubbandCount; ++k) {
            const int32_t n = d.subbands[k].analysisLeaf->BlockLength();
            d.subbands[k].analysisLeaf->Read(block, n);
            if (energy != nullptr) {
                for (int32_t i = 0; i < n; ++i)
                    energy[k] += static_cast<double>(block[i]) * block[i];
            }
            d.subbands[k].synthesisLeaf->Write(block, n);
        }
    }
    static const FilterNode* AnalysisLeaf(const SubbandDenoiser& d, int32_t k) {
        return d.subbands[k].analysisLeaf;
    }
    static const FilterNode* SynthesisLeaf(const SubbandDenoiser& d, int32_t k) {
        return d.subbands[k].synthesisLeaf;
    }
    static FilterNode* Qmf(const SubbandDenoiser& d, bool synthesis, int32_t n) {
        return synthesis ? static_cast<FilterNode*>(d.synthesisQmf[n].get())
                         : static_cast<FilterNode*>(d.analysisQmf[n].get());
    }
    static FilterNode* Mdct(const SubbandDenoiser& d, bool synthesis, int32_t n) {
        return synthesis ? static_cast<FilterNode*>(d.synthesisMdct[n].get())
                         : static_cast<FilterNode*>(d.analysisMdct[n].get());
    }
    // Re-runs the delay balancing below `node` (rewrites the subband table from entry 0, so
    // only for a denoiser that is then thrown away).
    static int32_t PathDelay(SubbandDenoiser& d, FilterNode* node, bool synthesis) {
        int32_t counter = 0;
        return d.CollectSubbands(node, synthesis, counter);
    }

    // The suppression.
    static float* Samples(SubbandDenoiser& d) { return d.blockSamples; }
    static void SuppressSamples(SubbandDenoiser& d) { d.SuppressSamples(); }
    static float BlockThreshold(SubbandDenoiser& d) { return d.BlockThreshold(); }
    static const int32_t* SubbandEnd(const SubbandDenoiser& d) { return d.subbandEnd; }
    static const float* Gain(const SubbandDenoiser& d) { return d.gain; }
    static const float* RawGain(const SubbandDenoiser& d) { return d.rawGain; }
    static float* ReleaseFloor(SubbandDenoiser& d) { return d.releaseFloor; }
    static float* SignalPower(SubbandDenoiser& d) { return d.signalPower; }
    static const float* NoisePower(const SubbandDenoiser& d) { return d.noisePower; }
    static float NoiseEnergy(const SubbandDenoiser& d) { return d.noiseEnergy; }
    static const float* MaskedNoise(const SubbandDenoiser& d) { return d.maskedNoise; }
    static float* BlockSquares(SubbandDenoiser& d) { return d.blockSquares; }
    static int32_t& ActiveBlocks(SubbandDenoiser& d) { return d.activeBlocks; }
    static bool Started(const SubbandDenoiser& d) { return d.started != 0; }
    static int32_t Cutoff(const SubbandDenoiser& d) { return d.cutoff; }
    static float ThresholdEstimate(const SubbandDenoiser& d) { return d.thresholdEstimate; }
    static float Spreading(const SubbandDenoiser& d, int32_t distance) {
        return d.spreadingTable[distance + 5];
    }
    static float Floor(const SubbandDenoiser& d, int32_t j) { return d.floorTable[j]; }
    static int32_t Flags(const SubbandDenoiser& d) { return d.modeFlags; }
};

}  // namespace pelvar

#endif
