/*
 * Runs one group of channels through the engine, which gets 44100 and 48000 Hz audio directly and
 * other rates through a pair of resamplers around it. Blocks pass from `up` to the engine to
 * `down`, through two scratch buffers cleared before each use.
 */
#include "ChannelGroup.h"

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
    atEngineRate.clear();
    up->Push(samples, frames, atEngineRate);
    processed.clear();
    engine.Push(atEngineRate.data(), atEngineRate.size() / channels, processed);
    down->Push(processed.data(), processed.size() / channels, out);
}

void ChannelGroup::Finish(std::vector<float>& out) {
    if (!up) {
        engine.Finish(out);
        return;
    }
    // The stages are drained front to back: what `up` still holds must enter the engine before
    // that finishes, and the engine's tail must pass `down` before its flush.
    atEngineRate.clear();
    up->Flush(atEngineRate);
    processed.clear();
    engine.Push(atEngineRate.data(), atEngineRate.size() / channels, processed);
    engine.Finish(processed);
    down->Push(processed.data(), processed.size() / channels, out);
    down->Flush(out);
}

}  // namespace pelvar_tool
