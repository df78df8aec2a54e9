// Streaming sample-rate conversion with libsoxr at high quality. The converted stream is
// time-aligned with its input: libsoxr removes its own filter delay, so sample p at the input
// rate lands at p × outRate / inRate, and Flush() delivers the tail it still holds.
//
// Memory stays bounded whatever the ratio: every call produces at most about kMaxOutputFrames
// frames (plus one input frame's worth), so a caller that needs all of a long input converted
// hands it over in slices of MaxInputFrames().
#ifndef PELVAR_TOOLS_RESAMPLE_H
#define PELVAR_TOOLS_RESAMPLE_H

#include <soxr.h>

#include <cstddef>
#include <vector>

namespace pelvar_tool {

class Resampler {
public:
    static constexpr size_t kMaxOutputFrames = 16384;

    // Throws ToolError (I/O) if libsoxr refuses the conversion.
    Resampler(int channels, double inRateHz, double outRateHz);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // The most input frames one Push() takes within the output bound (at least 1).
    size_t MaxInputFrames() const;
    // Converts `frames` (at most MaxInputFrames()) interleaved frames and appends what is
    // ready to `out`.
    void Push(const float* samples, size_t frames, std::vector<float>& out);
    // Ends the input and appends up to kMaxOutputFrames of the remaining output to `out`;
    // returns false once nothing is left. Call until it does.
    bool Flush(std::vector<float>& out);

private:
    size_t Convert(const float* samples, size_t frames, size_t room, size_t* used,
                   std::vector<float>& out);

    soxr_t converter = nullptr;
    int channels;
    double ratio;
};

}  // namespace pelvar_tool

#endif
