// The per-sample work of a suppression hop over the 32 subbands of a block (512 positions,
// subband k at subbandEnd[k - 1] .. subbandEnd[k]): the squares and their serial sums per
// subband, and the scaling of each subband by its gain. Declares plain functions only: the
// vector forms are compiled with their own instruction sets.
#ifndef PELVAR_DENOISER_SUBBANDKERNELS_H
#define PELVAR_DENOISER_SUBBANDKERNELS_H

#include <cstdint>

#include "platform/CpuCapabilities.h"
#include "platform/FrameGeometry.h"

namespace pelvar {

// The low cut (MODE_LOW_CUT) reaches this many of the lowest subbands.
constexpr int32_t kLowCutSubbands = 6;

// squares[p] = values[p]^2 for every position, and sums[k] = 0 + the squares of subband k
// added in ascending position order (each square rounded, then added). With squares null,
// the sums alone, each square written as one product-and-add expression (the same sums where
// products and sums are not fused, as on x86; a compiler that fuses them, as clang for ARM
// does, fuses these as it always did the noise spectrum's).
void SquareSumsScalar(const float* values, const int32_t* subbandEnd, float* squares, float* sums);

// With lowCut (kLowCutSubbands factors): every sample times its subband's gain, and those of
// the lowest subbands then times their factor. Without (null): a subband whose gain is 1 is
// left as it is, one whose gain is at most muteGain set to +0, any other multiplied by it.
void ScaleBandsScalar(float* samples, const int32_t* subbandEnd, const float* gain,
                      const float* lowCut, float muteGain);

// The gain rule's per-subband part. For each subband j, from the threshold weight w[j], the
// depth d[j] below the loudest subband and the mean power P[j] (at least 1):
//   emphasis  e = 1 for j <= kLastPlainSubband, else 1 + snrSigmoid * (d[j] - meanDepth)
//   threshold t = strength * w[j] * blockThreshold * e (multiplied left to right)
//   gain      a = 1 - t / sqrt(P[j]); rawGain = 1 above 1, minGain below minAmplitude, else a^2
// then rawGain is raised to releaseFloor[j] where that is larger (a NaN stays), and
// releaseFloor[j] becomes releaseFactor[j] * rawGain.
struct GainRuleParameters {
    float snrSigmoid;
    float meanDepth;
    float strength;
    float blockThreshold;
    float minAmplitude;
    float minGain;
};
constexpr int32_t kLastPlainSubband = 3;
void GainRuleScalar(const float* weight, const float* depth, const float* power,
                    const float* releaseFactor, const GainRuleParameters& rule, float* rawGain,
                    float* releaseFloor);

// The vector twins give the same results to the bit: the sums keep their order per subband,
// side by side across subbands of one length, so they need the tree's layout (16 subbands of
// 2 positions, then 4 each of 8, 16, 32 and 64); for any other they run the scalar form.
// Finite samples are assumed where a gain of 1 becomes a product with 1.
#if PELVAR_HAVE_SSE
void SquareSumsSse(const float* values, const int32_t* subbandEnd, float* squares, float* sums);
void ScaleBandsSse(float* samples, const int32_t* subbandEnd, const float* gain,
                   const float* lowCut, float muteGain);
void GainRuleSse(const float* weight, const float* depth, const float* power,
                 const float* releaseFactor, const GainRuleParameters& rule, float* rawGain,
                 float* releaseFloor);
#endif
#if PELVAR_HAVE_AVX2
void SquareSumsAvx2(const float* values, const int32_t* subbandEnd, float* squares, float* sums);
void ScaleBandsAvx2(float* samples, const int32_t* subbandEnd, const float* gain,
                    const float* lowCut, float muteGain);
void GainRuleAvx2(const float* weight, const float* depth, const float* power,
                  const float* releaseFactor, const GainRuleParameters& rule, float* rawGain,
                  float* releaseFloor);
#endif

// The layout the vector forms are written for, as subbandEnd would hold it.
constexpr int32_t kPairSubbands = 16;     // subbands 0 .. 15 hold 2 positions each
constexpr int32_t kGroupSubbands = 4;     // then groups of 4 subbands of one length
constexpr int32_t kFirstGroupLength = 8;  // 8, 16, 32, 64
constexpr int32_t kGroupCount = 4;
struct TreeLayout {
    alignas(32) int32_t end[kSubbandCount];
    constexpr TreeLayout() : end() {
        int32_t position = 0;
        for (int32_t k = 0; k < kSubbandCount; ++k) {
            const int32_t group = (k - kPairSubbands) / kGroupSubbands;
            position += k < kPairSubbands ? 2 : kFirstGroupLength << group;
            end[k] = position;
        }
    }
};
inline constexpr TreeLayout kTreeLayout;
static_assert(kTreeLayout.end[kSubbandCount - 1] == kHopLength, "the layout fills the hop");

}  // namespace pelvar

#endif
