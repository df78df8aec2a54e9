// Masking-style spreading of the subband powers across neighbouring subbands, the heaviest
// serial loop of the per-hop suppression, in every kernel form. Declares plain functions only:
// BandSpreadingAvx2.cpp is compiled with -mavx2 -mfma, BandSpreadingSse.cpp alone includes the
// SSE intrinsics.
#ifndef PELVAR_DENOISER_BANDSPREADING_H
#define PELVAR_DENOISER_BANDSPREADING_H

#include <cstdint>

#include "platform/CpuCapabilities.h"
#include "platform/FrameGeometry.h"

namespace pelvar {

// Spreading reaches this many subbands downwards (and all the way upwards); the table holds
// the weight of each subband distance d = -kSpreadBelow .. kSubbandCount - 1 at d +
// kSpreadBelow.
constexpr int32_t kSpreadBelow = 5;
constexpr int32_t kSpreadingWeights = kSpreadBelow + kSubbandCount;

// For each subband j: masked[j] = 1 + sum over i = 0 .. min(j + 5, 31) of
// power[i] * weights[j - i + 5] (added in that order, each product rounded), + floor[j]; for
// the signal and the noise powers alike. A null noisePower spreads the signal alone (and
// leaves maskedNoise, which may then be null too, as it is).
void SpreadBandsScalar(const float* weights, const float* floor, const float* signalPower,
                       const float* noisePower, float* maskedSignal, float* maskedNoise);

#if PELVAR_HAVE_SSE
// The same sums, four subbands per vector, bit-identical like the AVX2 twin.
void SpreadBandsSse(const float* weights, const float* floor, const float* signalPower,
                    const float* noisePower, float* maskedSignal, float* maskedNoise);
#endif

#if PELVAR_HAVE_AVX2
// The same sums, eight subbands per vector, each lane adding the same products in the same
// order as the scalar form: bit-identical.
void SpreadBandsAvx2(const float* weights, const float* floor, const float* signalPower,
                     const float* noisePower, float* maskedSignal, float* maskedNoise);
#endif

}  // namespace pelvar

#endif
