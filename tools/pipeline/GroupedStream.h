// All channels of a stream through their channel groups (pairs 1+2, 3+4, ..., an odd last
// channel as mono), put back together frame by frame. The output is time-aligned with the
// input and, after Finish(), exactly as long. Memory stays at a few blocks per group, whatever
// the stream's length: output leaves as soon as every group has produced it.
#ifndef PELVAR_TOOLS_GROUPEDSTREAM_H
#define PELVAR_TOOLS_GROUPEDSTREAM_H

#include <cstdint>
#include <memory>
#include <vector>

#include "ChannelGroup.h"

namespace pelvar_tool {

// Where the assembled output goes: interleaved floats in 16-bit scale, all channels.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void Emit(const float* samples, size_t frames) = 0;
};

class GroupedStream {
public:
    GroupedStream(int channels, int rateHz, const EngineSettings& settings, FrameSink& sink);

    // `frames` interleaved frames of every channel.
    void Push(const float* samples, size_t frames);
    // Ends the input: emits the rest, padded with silence to the input's length (the
    // resamplers may end a frame or two short).
    void Finish();

private:
    // Output of one group, gathered until all groups can deliver the same frames.
    struct Group {
        int firstChannel;
        int channels;
        std::unique_ptr<ChannelGroup> chain;
        std::vector<float> pending;  // interleaved, `channels` per frame
        size_t consumed = 0;         // frames of `pending` already emitted
        std::vector<float> input;    // this group's channels of the current block
    };

    // Emits every frame that all groups have produced, up to the input's length.
    void Drain();

    int channels;
    FrameSink& sink;
    std::vector<Group> groups;
    std::vector<float> frame;
    int64_t framesIn = 0;
    int64_t framesOut = 0;
};

}  // namespace pelvar_tool

#endif
