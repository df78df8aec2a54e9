// Fuzz target of the tool's file path: the fuzzer's bytes are an input file, opened through
// libsndfile's virtual I/O, and go through what the tool does with a file: the header's length
// checks, the conversion to 16-bit scale with its repair of non-finite and out-of-range floats,
// resampling to the engine's rate and back, the channel pairs and the alignment. Checked:
//   - every sample the reader hands on is finite and within full scale;
//   - the output has exactly as many frames as were read, every sample finite and within twice
//     full scale (the resampler's ringing may pass full scale; the writer clips it);
//   - a refusal is a ToolError, nothing else.
// The work per input is bounded by the harness, not by the tool: at most kMaxChannels channels
// and kMaxEnginePairs pairs at the engine's rate, and rates the resampler serves cheaply (the
// tool's tests run the extreme rates, whose filter tails alone are millions of samples).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzCheck.h"
#include "tools/pelvar/AudioFile.h"
#include "tools/pelvar/ChannelGroup.h"
#include "tools/pelvar/StreamDenoiser.h"
#include "tools/pelvar/ToolError.h"

namespace {

constexpr int kMaxChannels = 6;
constexpr int64_t kMaxEnginePairs = 12000;
constexpr int kMinRateHz = 4000;
constexpr int kMaxRateHz = 384000;
constexpr size_t kReadFrames = 1024;
constexpr float kFullScale = 32768.0f;

class CheckingSink : public pelvar_tool::FrameSink {
public:
    explicit CheckingSink(int channelCount) : channels(channelCount) {}
    void Write(const float* samples, size_t count) override {
        for (size_t i = 0; i < count * static_cast<size_t>(channels); ++i)
            FUZZ_CHECK(std::isfinite(samples[i]) && std::fabs(samples[i]) <= 2 * kFullScale);
        frames += static_cast<int64_t>(count);
    }
    int64_t frames = 0;

private:
    int channels;
};

void Run(const uint8_t* data, size_t size) {
    pelvar_tool::AudioReader reader(data, size, "fuzz input");
    FUZZ_CHECK(reader.MissingDataBytes() >= 0);
    const int channels = reader.Channels();
    const int rateHz = reader.RateHz();
    FUZZ_CHECK(channels >= 1 && rateHz >= 1);
    if (channels > kMaxChannels || rateHz < kMinRateHz || rateHz > kMaxRateHz) return;
    const double fileFramesPerEnginePair =
        static_cast<double>(rateHz) / pelvar_tool::EngineRateFor(rateHz);
    const int64_t maxFrames =
        std::max<int64_t>(1, static_cast<int64_t>(kMaxEnginePairs * fileFramesPerEnginePair));

    pelvar_tool::EngineSettings settings;
    settings.blockPairs = 1 + static_cast<int32_t>(size % 1500);  // any block gives one result
    CheckingSink sink(channels);
    pelvar_tool::StreamDenoiser denoiser(channels, rateHz, settings, sink);
    std::vector<float> samples;
    int64_t framesRead = 0;
    while (framesRead < maxFrames) {
        const size_t wanted = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kReadFrames), maxFrames - framesRead));
        const size_t got = reader.Read(samples, wanted);
        if (got == 0) break;
        FUZZ_CHECK(got <= wanted && samples.size() == got * static_cast<size_t>(channels));
        for (float sample : samples)
            FUZZ_CHECK(std::isfinite(sample) && std::fabs(sample) <= kFullScale);
        framesRead += static_cast<int64_t>(got);
        denoiser.Push(samples.data(), got);
    }
    static_cast<void>(reader.HasExactLength());
    denoiser.Finish();
    FUZZ_CHECK(sink.frames == framesRead);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        Run(data, size);
    } catch (const pelvar_tool::ToolError&) {
        // A refused file: what the tool reports as an error.
    }
    return 0;
}
