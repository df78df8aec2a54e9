// Streaming sample-rate conversion with libsoxr at high quality. The converted stream is
// time-aligned with its input: libsoxr removes its own filter delay, so sample p at the input
// rate lands at p × outRate / inRate, and Flush() delivers the tail it still holds.
#ifndef PELVAR_TOOLS_RESAMPLE_H
#define PELVAR_TOOLS_RESAMPLE_H

#include <soxr.h>

#include <cstddef>
#include <vector>

namespace pelvar_tool {

class Resampler {
public:
    // Throws ToolError (I/O) if libsoxr refuses the conversion.
    Resampler(int channels, double inRateHz, double outRateHz);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` interleaved frames and appends what is ready to `out`.
    void Push(const float* samples, size_t frames, std::vector<float>& out);
    // Ends the input and appends the remaining output to `out`.
    void Flush(std::vector<float>& out);

private:
    void Run(const float* samples, size_t frames, std::vector<float>& out);

    soxr_t converter = nullptr;
    int channels;
    double ratio;
};

}  // namespace pelvar_tool

#endif
