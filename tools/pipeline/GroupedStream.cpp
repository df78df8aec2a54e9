/*
 * Splits interleaved blocks into channel groups, runs each through its own chain and weaves the
 * results together again for the sink. Each group gathers its output in `pending` until Drain()
 * finds frames that all of them have, so groups need not deliver in step. The running totals
 * framesIn and framesOut keep the output from exceeding the input, and Finish() makes up any
 * shortfall with zeros.
 */
#include "GroupedStream.h"

#include <algorithm>

namespace pelvar_tool {

namespace {
constexpr size_t kPadFrames = 4096;
}

GroupedStream::GroupedStream(int channelCount, int rateHz, const EngineSettings& settings,
                             FrameSink& frameSink)
    : channels(channelCount), sink(frameSink) {
    for (int first = 0; first < channels; first += 2) {
        Group group;
        group.firstChannel = first;
        // Five channels give groups of 2, 2 and 1, starting at channels 0, 2 and 4.
        group.channels = std::min(2, channels - first);
        group.chain = std::make_unique<ChannelGroup>(group.channels, rateHz, settings);
        groups.push_back(std::move(group));
    }
}

void GroupedStream::Push(const float* samples, size_t count) {
    framesIn += static_cast<int64_t>(count);
    for (Group& group : groups) {
        group.input.resize(count * group.channels);
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < group.channels; ++c)
                group.input[i * group.channels + c] =
                    samples[i * channels + group.firstChannel + c];
        group.chain->Push(group.input.data(), count, group.pending);
    }
    Drain();
}

void GroupedStream::Finish() {
    for (Group& group : groups) group.chain->Finish(group.pending);
    Drain();
    while (framesOut < framesIn) {
        const size_t count =
            static_cast<size_t>(std::min<int64_t>(framesIn - framesOut, kPadFrames));
        frame.assign(count * channels, 0.0f);
        sink.Emit(frame.data(), count);
        framesOut += static_cast<int64_t>(count);
    }
}

void GroupedStream::Drain() {
    size_t ready = SIZE_MAX;
    for (const Group& group : groups)
        ready = std::min(ready, group.pending.size() / group.channels - group.consumed);
    // Frames beyond the input's length stay in `pending` and are not emitted unless later input
    // makes room for them.
    ready =
        std::min<size_t>(ready, static_cast<size_t>(std::max<int64_t>(framesIn - framesOut, 0)));
    if (ready > 0) {
        frame.resize(ready * channels);
        for (Group& group : groups) {
            // Valid because ready > 0 means that every group has at least one unread frame.
            const float* source = &group.pending[group.consumed * group.channels];
            for (size_t i = 0; i < ready; ++i)
                for (int c = 0; c < group.channels; ++c)
                    frame[i * channels + group.firstChannel + c] = source[i * group.channels + c];
            group.consumed += ready;
        }
        sink.Emit(frame.data(), ready);
        framesOut += static_cast<int64_t>(ready);
    }
    for (Group& group : groups) {
        // Drop what was emitted once it is a good share of the buffer.
        if (group.consumed * group.channels * 2 > group.pending.size()) {
            // With 1000 stereo frames pending, 500 consumed ones stay (2000 is not above 2000) but
            // 501 go, which saves moving the remainder after every block.
            group.pending.erase(group.pending.begin(),
                                group.pending.begin() + group.consumed * group.channels);
            group.consumed = 0;
        }
    }
}

}  // namespace pelvar_tool
