/*
 * Feeds interleaved float frames to a libsoxr converter and appends the result to the caller's
 * vector. Push and Flush share the Run loop, which tells them apart by whether `samples` is null.
 * The converter keeps its state between calls, so blocks must come in stream order, with Flush
 * last.
 */
#include "Resample.h"

#include <string>

#include "ToolError.h"

namespace pelvar_tool {

namespace {
constexpr size_t kChunkFrames = 16384;  // output room per converter call
}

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

void Resampler::Run(const float* samples, size_t frames, std::vector<float>& out) {
    const size_t width = static_cast<size_t>(channels);
    // With input: room for everything it can produce now; without (the flush): loop until dry.
    size_t inputLeft = frames;
    for (;;) {
        // An estimate with 64 spare frames: 1000 frames from 44100 to 48000 Hz give room for 1088
        // + 64 = 1152.
        const size_t room = samples ? static_cast<size_t>(inputLeft * ratio) + 64 : kChunkFrames;
        const size_t start = out.size();
        out.resize(start + room * width);
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error = soxr_process(converter, samples, samples ? inputLeft : 0, &used,
                                                out.data() + start, room, &made);
        // Trims the vector back to the frames really made, before the error check, so unused room
        // is never left in `out`.
        out.resize(start + made * width);
        if (error) throw IoError(std::string("cannot resample: ") + error);
        if (samples) {
            samples += used * width;
            inputLeft -= used;
            // A completely filled room may mean that more is waiting, so the loop goes round again
            // even with no input left.
            if (inputLeft == 0 && made < room) return;
        } else if (made == 0) {
            return;
        }
    }
}

void Resampler::Push(const float* samples, size_t frames, std::vector<float>& out) {
    // An empty push must not reach Run: with a null pointer it would end the stream.
    if (frames > 0) Run(samples, frames, out);
}

void Resampler::Flush(std::vector<float>& out) {
    Run(nullptr, 0, out);
}

}  // namespace pelvar_tool
