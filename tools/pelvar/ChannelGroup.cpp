#include "ChannelGroup.h"

#include <algorithm>

namespace pelvar_tool {

int EngineRateFor(int rateHz) {
    return rateHz == 44100 || rateHz == 48000 ? rateHz : kResampledRateHz;
}

ChannelGroup::ChannelGroup(int channelCount, int rateHz, const EngineSettings& settings)
    : channels(channelCount), engine(channelCount, EngineRateFor(rateHz), settings) {
    if (EngineRateFor(rateHz) != rateHz) {
        up = std::make_unique<Resampler>(channels, rateHz, kResampledRateHz);
        down = std::make_unique<Resampler>(channels, kResampledRateHz, rateHz);
    }
}

void ChannelGroup::Push(const float* samples, size_t frames, std::vector<float>& out) {
    if (!up) {
        engine.Push(samples, frames, out);
        return;
    }
    // In slices, so that what is held at the engine's rate stays bounded however far the file's
    // rate is below it (one frame at 1 Hz is 48000 frames here).
    const size_t slice = up->MaxInputFrames();
    for (size_t done = 0; done < frames; done += slice) {
        atEngineRate.clear();
        up->Push(samples + done * channels, std::min(slice, frames - done), atEngineRate);
        PassOn(out);
    }
}

void ChannelGroup::Finish(std::vector<float>& out) {
    if (!up) {
        engine.Finish(out);
        return;
    }
    atEngineRate.clear();
    while (up->Flush(atEngineRate)) {
        PassOn(out);
        atEngineRate.clear();
    }
    processed.clear();
    engine.Finish(processed);
    SendDown(out);
    while (down->Flush(out)) {
    }
}

void ChannelGroup::PassOn(std::vector<float>& out) {
    processed.clear();
    engine.Push(atEngineRate.data(), atEngineRate.size() / channels, processed);
    SendDown(out);
}

void ChannelGroup::SendDown(std::vector<float>& out) {
    const size_t frames = processed.size() / channels;
    const size_t slice = down->MaxInputFrames();
    for (size_t done = 0; done < frames; done += slice)
        down->Push(processed.data() + done * channels, std::min(slice, frames - done), out);
}

}  // namespace pelvar_tool
