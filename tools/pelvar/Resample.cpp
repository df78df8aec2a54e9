#include "Resample.h"

#include <algorithm>
#include <string>

#include "ToolError.h"

namespace pelvar_tool {

Resampler::Resampler(int channelCount, double inRateHz, double outRateHz)
    : channels(channelCount), ratio(outRateHz / inRateHz) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    converter = soxr_create(inRateHz, outRateHz, static_cast<unsigned>(channels), &error, &io,
                            &quality, &runtime);
    if (error || !converter)
        throw IoError(std::string("cannot resample: ") + (error ? error : "no converter"));
}

Resampler::~Resampler() {
    if (converter) soxr_delete(converter);
}

size_t Resampler::MaxInputFrames() const {
    return std::max<size_t>(1, static_cast<size_t>(kMaxOutputFrames / ratio));
}

// One converter call with room for `room` output frames; returns the frames it made and sets
// `used` to the input frames it took.
size_t Resampler::Convert(const float* samples, size_t frames, size_t room, size_t* used,
                          std::vector<float>& out) {
    const size_t width = static_cast<size_t>(channels);
    const size_t start = out.size();
    out.resize(start + room * width);
    size_t made = 0;
    *used = 0;
    const soxr_error_t error =
        soxr_process(converter, samples, frames, used, out.data() + start, room, &made);
    out.resize(start + made * width);
    if (error) throw IoError(std::string("cannot resample: ") + error);
    return made;
}

void Resampler::Push(const float* samples, size_t frames, std::vector<float>& out) {
    const size_t width = static_cast<size_t>(channels);
    // Room for all this input can give now, so that the loop normally runs once; what libsoxr
    // keeps back is its filter delay, which Flush() delivers.
    const size_t room = static_cast<size_t>(static_cast<double>(frames) * ratio) + 64;
    while (frames > 0) {
        size_t used = 0;
        const size_t made = Convert(samples, frames, room, &used, out);
        if (used == 0 && made == 0) throw IoError("cannot resample: the converter stalled");
        samples += used * width;
        frames -= used;
    }
}

bool Resampler::Flush(std::vector<float>& out) {
    size_t used = 0;
    return Convert(nullptr, 0, kMaxOutputFrames, &used, out) > 0;
}

}  // namespace pelvar_tool
