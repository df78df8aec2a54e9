// The engine's frame geometry, named once for every part: the analysis frame and its hop, the
// spectrum they give, the subbands of the filter bank, and the delays they add up to. The
// engine, the analyzer, the denoiser and the filter bank size their buffers with these.
#ifndef PELVAR_PLATFORM_FRAMEGEOMETRY_H
#define PELVAR_PLATFORM_FRAMEGEOMETRY_H

#include <cstdint>

namespace pelvar {

constexpr int32_t kChannels = 2;                     // one stereo stream per engine
constexpr int32_t kFrameLength = 1024;               // analysis frame, samples per channel
constexpr int32_t kHopLength = kFrameLength / 2;     // new samples per hop: frames overlap by half;
                                                     // also the filter bank's block at its root
constexpr int32_t kSpectrumBins = kFrameLength / 2;  // bins 0..511 of the frame's real transform
constexpr int32_t kSubbandCount = 32;                // subbands of the filter bank

// A sample's way through the filter-bank tree, from FeedInput to ProduceOutput, in every
// subband.
constexpr int32_t kFilterBankDelay = 1186;
// The engine discards its first processed hop after Init or Reset, so its content delay is the
// tree's less one hop (PELVAR_DELAY_PAIRS, 674 pairs).
constexpr int32_t kContentDelay = kFilterBankDelay - kHopLength;

}  // namespace pelvar

#endif
