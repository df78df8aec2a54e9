// The denoising of a whole stream of any channel count: the channels in groups (pairs, an odd
// last one mono), each through its ChannelGroup, and the groups' outputs put back together frame
// by frame. The output has exactly the input's length and lines up with it; it goes to a
// FrameSink as soon as every group has produced it, so what is held stays bounded.
#ifndef PELVAR_TOOLS_STREAMDENOISER_H
#define PELVAR_TOOLS_STREAMDENOISER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ChannelGroup.h"

namespace pelvar_tool {

// Where the output goes: interleaved frames of the stream's channel count, in 16-bit scale.
class FrameSink {
public:
    virtual void Write(const float* samples, size_t frames) = 0;

protected:
    ~FrameSink() = default;
};

class StreamDenoiser {
public:
    // Throws ToolError (I/O) when an engine or a resampler cannot be made.
    StreamDenoiser(int channels, int rateHz, const EngineSettings& settings, FrameSink& sink);

    // Takes `frames` interleaved frames of the stream.
    void Push(const float* samples, size_t frames);
    // Ends the stream: the sink has then received exactly as many frames as were pushed.
    void Finish();

private:
    struct Group {
        int firstChannel;
        int channels;
        std::unique_ptr<ChannelGroup> chain;
        std::vector<float> pending;  // interleaved, `channels` per frame
        size_t consumed = 0;         // frames of `pending` already written
        std::vector<float> input;    // this group's channels of the current block
    };

    void Drain();     // hands on what every group has produced, up to the frames pushed
    void PadToEnd();  // the resamplers may end a frame or two short
    void Emit(const float* samples, size_t frames);

    int channels;
    FrameSink& sink;
    std::vector<Group> groups;
    std::vector<float> frame;
    int64_t pushed = 0;
    int64_t written = 0;
};

}  // namespace pelvar_tool

#endif
