// The processing chain of one channel pair or one mono channel: resampling to the engine's
// rate when the file's rate is not one the engine takes, the aligned engine, and resampling
// back. Input and output are interleaved floats in 16-bit scale at the file's rate; the output
// is time-aligned with the input, and Finish() brings its total to within a few frames of the
// input's (the caller trims or pads the last few).
#ifndef PELVAR_TOOLS_CHANNELGROUP_H
#define PELVAR_TOOLS_CHANNELGROUP_H

#include <memory>
#include <vector>

#include "AlignedEngine.h"
#include "Resample.h"

namespace pelvar_tool {

constexpr int kResampledRateHz = 48000;

// The rate the engine runs at for a file of `rateHz`.
int EngineRateFor(int rateHz);

class ChannelGroup {
public:
    ChannelGroup(int channels, int rateHz, const EngineSettings& settings);

    void Push(const float* samples, size_t frames, std::vector<float>& out);
    // Ends the input and appends the next part of the rest to `out`: call until it returns
    // false. Each call adds a bounded number of frames, so that however far the file's rate is
    // from the engine's the tail never has to be held at once.
    bool Finish(std::vector<float>& out);

private:
    void PassOn(std::vector<float>& out);        // atEngineRate through the engine, down to `out`
    void SendDownSome(std::vector<float>& out);  // the next slice of `processed`, down to `out`

    int channels;
    std::unique_ptr<Resampler> up;  // null when the engine takes the file's rate
    std::unique_ptr<Resampler> down;
    AlignedEngine engine;
    std::vector<float> atEngineRate;
    std::vector<float> processed;  // engine output at the engine's rate
    size_t sentDown = 0;           // frames of `processed` already converted down
    bool isUpDry = false;
    bool isEngineDone = false;
};

}  // namespace pelvar_tool

#endif
