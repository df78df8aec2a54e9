// The anti-aliasing and anti-imaging low-pass of the polyphase resampler: a Kaiser-windowed
// sinc, described once here so that its length, and from it every delay a host reports, can be
// known at compile time.
//
// Frequencies are fractions of the lower of the two rates: the passband reaches 0.42 of it
// (20.2 kHz when that rate is 48000 Hz), the stopband starts at 0.5, its Nyquist frequency, so
// that nothing above the lower rate's Nyquist frequency folds back into it, and the design
// attenuation is 110 dB. Kaiser's estimate of the length for that attenuation and transition
// width, rounded up to a multiple of four taps, gives 92 taps at the lower rate; a downsampler
// has as many taps per lower-rate period, so they scale with the ratio (356 from 192000 Hz to
// 48000 Hz).
#ifndef PELVAR_RESAMPLE_RESAMPLERFILTER_H
#define PELVAR_RESAMPLE_RESAMPLERFILTER_H

#include <cstdint>

namespace pelvar_resample {

constexpr int32_t kMinRateHz = 8000;
constexpr int32_t kMaxRateHz = 192000;

constexpr double kPassbandEdge = 0.42;  // of the lower rate
constexpr double kStopbandEdge = 0.50;  // of the lower rate: its Nyquist frequency
constexpr double kCutoff = 0.5 * (kPassbandEdge + kStopbandEdge);
constexpr double kDesignAttenuationDb = 110.0;
// Kaiser's shape factor for that attenuation (valid above 50 dB).
constexpr double kKaiserBeta = 0.1102 * (kDesignAttenuationDb - 8.7);
constexpr int32_t kTapGranule = 4;  // taps come in fours: even (a whole-frame delay), unrolled

constexpr bool IsSupportedRate(int32_t rateHz) {
    return rateHz >= kMinRateHz && rateHz <= kMaxRateHz;
}

// Taps of the filter, counted at the input rate: each output frame is a weighted sum of this
// many input frames. Both rates must be supported.
constexpr int32_t FilterTaps(int32_t inRateHz, int32_t outRateHz) {
    constexpr double kTwoPi = 6.283185307179586;
    const int32_t lowerHz = inRateHz < outRateHz ? inRateHz : outRateHz;
    // Kaiser: length = (A - 7.95) / (2.285 * transition in radians per sample).
    const double transition = kTwoPi * (kStopbandEdge - kPassbandEdge) * lowerHz / inRateHz;
    const double length = (kDesignAttenuationDb - 7.95) / (2.285 * transition);
    int32_t taps = static_cast<int32_t>(length);
    if (taps < length) ++taps;
    return (taps + kTapGranule - 1) / kTapGranule * kTapGranule;
}

// The filter's group delay in input frames, exactly: half its length (it is symmetric about
// that point). In output frames it is this times outRateHz / inRateHz.
constexpr int32_t DelayInputFrames(int32_t inRateHz, int32_t outRateHz) {
    return FilterTaps(inRateHz, outRateHz) / 2;
}

// The continuous impulse response, in input frames from its centre, scaled for unity gain
// at DC when sampled once per input frame; zero beyond half the filter's length.
double FilterResponse(double offsetFrames, double cutoffPerFrame, int32_t taps);

}  // namespace pelvar_resample

#endif
