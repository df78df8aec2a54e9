#ifndef PELVAR_ANALYZER_CHANNELANALYSIS_H
#define PELVAR_ANALYZER_CHANNELANALYSIS_H

#include <cstdint>

#include "platform/FrameGeometry.h"

namespace pelvar {

// Carries one hop's noise estimate from a channel's analyzer to the same channel's denoiser.
// noiseSpectrum is a linear magnitude per FFT bin of the unnormalised forward transform of the
// Hamming-windowed frame, in 16-bit sample scale; it is rewritten in full every hop.
struct ChannelAnalysis {
    float noiseSpectrum[kSpectrumBins];
};

}  // namespace pelvar

#endif
