#include "ChannelGroup.h"

#include <algorithm>
#include <cmath>

namespace pelvar_tool {

namespace {

// Output of one engine block, at the file's rate: the most one call may add to the caller's
// buffer. Far above the engine's rate a block of 4096 pairs would be millions of frames.
constexpr double kMaxBlockFramesAtFileRate = 1 << 18;

// The settings, with the engine's block shortened where the file's rate would otherwise turn
// one block into too many frames (the engine's result does not depend on its block size).
EngineSettings ForRate(EngineSettings settings, int rateHz) {
    const double ratio = static_cast<double>(rateHz) / EngineRateFor(rateHz);
    const double largest = std::max(1.0, std::floor(kMaxBlockFramesAtFileRate / ratio));
    if (settings.blockPairs > largest) settings.blockPairs = static_cast<int32_t>(largest);
    return settings;
}

}  // namespace

int EngineRateFor(int rateHz) {
    return rateHz == 44100 || rateHz == 48000 ? rateHz : kResampledRateHz;
}

ChannelGroup::ChannelGroup(int channelCount, int rateHz, const EngineSettings& settings)
    : channels(channelCount),
      engine(channelCount, EngineRateFor(rateHz), ForRate(settings, rateHz)) {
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

bool ChannelGroup::Finish(std::vector<float>& out) {
    if (!up) {
        engine.Finish(out);
        return false;
    }
    // One bounded step per call: what waits to go down, else the next piece of the upward
    // converter's tail, else the engine's tail, else the downward converter's tail.
    if (sentDown < processed.size() / channels) {
        SendDownSome(out);
        return true;
    }
    processed.clear();
    sentDown = 0;
    if (!isUpDry) {
        atEngineRate.clear();
        isUpDry = !up->Flush(atEngineRate);
        engine.Push(atEngineRate.data(), atEngineRate.size() / channels, processed);
        return true;
    }
    if (!isEngineDone) {
        engine.Finish(processed);
        isEngineDone = true;
        return true;
    }
    return down->Flush(out);
}

void ChannelGroup::PassOn(std::vector<float>& out) {
    processed.clear();
    sentDown = 0;
    engine.Push(atEngineRate.data(), atEngineRate.size() / channels, processed);
    while (sentDown < processed.size() / channels) SendDownSome(out);
}

void ChannelGroup::SendDownSome(std::vector<float>& out) {
    const size_t frames = std::min(down->MaxInputFrames(), processed.size() / channels - sentDown);
    down->Push(processed.data() + sentDown * channels, frames, out);
    sentDown += frames;
}

}  // namespace pelvar_tool
