/*
 * Measures the energy of each subband in a block, turns subband powers into gains, and scales the
 * samples by such gains, all in plain scalar loops. The two sample walks start each subband where
 * the previous one ended, so subbandEnd must ascend and stay within the buffers. Nothing is kept
 * here between calls: the gain rule's memory is the caller's releaseFloor, read and rewritten on
 * each call.
 */
#include "denoiser/SubbandKernels.h"

#include <cmath>

namespace pelvar {

// `squares` must not overlap `values`: both are __restrict, so squaring in place would be
// undefined.
void SquareSumsScalar(const float* __restrict values, const int32_t* subbandEnd,
                      float* __restrict squares, float* __restrict sums) {
    if (squares == nullptr) {
        // The sums alone keep the shape they always had in the noise spectrum's powers: one
        // product added per expression (which clang for ARM fuses, as it did before).
        int32_t start = 0;
        for (int32_t k = 0; k < kSubbandCount; ++k) {
            float sum = 0.0f;
            for (int32_t p = start; p < subbandEnd[k]; ++p) sum += values[p] * values[p];
            sums[k] = sum;
            start = subbandEnd[k];
        }
        return;
    }
    int32_t begin = 0;
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        const int32_t end = subbandEnd[k];
        float sum = 0.0f;
        for (int32_t p = begin; p < end; ++p) {
            const float square = values[p] * values[p];
            squares[p] = square;
            sum += square;
        }
        sums[k] = sum;
        begin = end;
    }
}

void ScaleBandsScalar(float* samples, const int32_t* subbandEnd, const float* gain,
                      const float* lowCut, float muteGain) {
    int32_t begin = 0;
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        const int32_t end = subbandEnd[k];
        // With a low cut, neither shortcut below applies, so even a gain under muteGain
        // multiplies.
        if (lowCut != nullptr) {
            for (int32_t p = begin; p < end; ++p) samples[p] = samples[p] * gain[k];
            if (k < kLowCutSubbands) {
                for (int32_t p = begin; p < end; ++p) samples[p] = samples[p] * lowCut[k];
            }
        } else if (gain[k] == 1.0f) {
            // Passes untouched.
        } else if (gain[k] <= muteGain) {
            for (int32_t p = begin; p < end; ++p) samples[p] = 0.0f;
        } else {
            for (int32_t p = begin; p < end; ++p) samples[p] = samples[p] * gain[k];
        }
        begin = end;
    }
}

void GainRuleScalar(const float* weight, const float* depth, const float* power,
                    const float* releaseFactor, const GainRuleParameters& rule, float* rawGain,
                    float* releaseFloor) {
    for (int32_t j = 0; j < kSubbandCount; ++j) {
        const float emphasis =
            j <= kLastPlainSubband ? 1.0f : 1.0f + rule.snrSigmoid * (depth[j] - rule.meanDepth);
        const float threshold = rule.strength * weight[j] * rule.blockThreshold * emphasis;
        // g is an amplitude gain and raw its square: threshold 2 against power 16 gives g = 0.5
        // and raw = 0.25.
        const float g = 1.0f - threshold / std::sqrt(power[j]);
        float raw = g * g;
        // The limits test g because squaring loses its sign: g = -2 would give 4, but a
        // non-negative minAmplitude sends it to minGain.
        if (g > 1.0f) {
            raw = 1.0f;
        } else if (g < rule.minAmplitude) {
            raw = rule.minGain;
        }
        if (releaseFloor[j] > raw) raw = releaseFloor[j];
        rawGain[j] = raw;
        // The floor decays from the gain just used, which slows its fall. With factor 0.8, a raw
        // gain of 1 leaves 0.8; a following 0.25 is raised to 0.8 and leaves 0.64.
        releaseFloor[j] = releaseFactor[j] * raw;
    }
}

}  // namespace pelvar
