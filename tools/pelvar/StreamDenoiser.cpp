/*
 * Splits an interleaved stream into groups of one or two channels, runs each through its own chain
 * and interleaves the results again. Push() feeds the chains and Drain() writes the frames that
 * all groups have ready. Finish() empties the chains and pads, so that written ends equal to
 * pushed.
 */
#include "StreamDenoiser.h"

#include <algorithm>

namespace pelvar_tool {

StreamDenoiser::StreamDenoiser(int channelCount, int rateHz, const EngineSettings& settings,
                               FrameSink& output)
    : channels(channelCount), sink(output) {
    // Five channels give groups starting at 0, 2 and 4, the last one mono.
    for (int first = 0; first < channels; first += 2) {
        Group group;
        group.firstChannel = first;
        group.channels = std::min(2, channels - first);
        group.chain = std::make_unique<ChannelGroup>(group.channels, rateHz, settings);
        groups.push_back(std::move(group));
    }
}

void StreamDenoiser::Push(const float* samples, size_t frames) {
    pushed += static_cast<int64_t>(frames);
    for (Group& group : groups) {
        group.input.resize(frames * group.channels);
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < group.channels; ++c)
                group.input[i * group.channels + c] =
                    samples[i * channels + group.firstChannel + c];
        group.chain->Push(group.input.data(), frames, group.pending);
    }
    Drain();
}

void StreamDenoiser::Finish() {
    // Each round asks every group, and the loop ends after a round in which none reports more.
    for (bool isFinishing = true; isFinishing;) {
        isFinishing = false;
        for (Group& group : groups)
            if (group.chain->Finish(group.pending)) isFinishing = true;
        Drain();
    }
    PadToEnd();
}

void StreamDenoiser::Drain() {
    size_t ready = SIZE_MAX;
    for (const Group& group : groups)
        ready = std::min(ready, group.pending.size() / group.channels - group.consumed);
    // Never writes past the input's length, even if the chains deliver extra frames at the end.
    ready = std::min<size_t>(ready, static_cast<size_t>(std::max<int64_t>(pushed - written, 0)));
    if (ready > 0) {
        frame.resize(ready * channels);
        for (Group& group : groups) {
            const float* source = &group.pending[group.consumed * group.channels];
            for (size_t i = 0; i < ready; ++i)
                for (int c = 0; c < group.channels; ++c)
                    frame[i * channels + group.firstChannel + c] = source[i * group.channels + c];
            group.consumed += ready;
        }
        Emit(frame.data(), ready);
    }
    // Waiting until more than half is consumed means that each erase moves fewer samples than it
    // drops.
    for (Group& group : groups) {
        // Drop what was written once it is a good share of the buffer.
        if (group.consumed * group.channels * 2 > group.pending.size()) {
            group.pending.erase(group.pending.begin(),
                                group.pending.begin() + group.consumed * group.channels);
            group.consumed = 0;
        }
    }
}

// Silence fills what is missing, in blocks of at most 4096 frames to bound the buffer.
void StreamDenoiser::PadToEnd() {
    while (written < pushed) {
        const size_t count = static_cast<size_t>(std::min<int64_t>(pushed - written, 4096));
        frame.assign(count * channels, 0.0f);
        Emit(frame.data(), count);
    }
}

void StreamDenoiser::Emit(const float* samples, size_t frames) {
    sink.Write(samples, frames);
    written += static_cast<int64_t>(frames);
}

}  // namespace pelvar_tool
