#include "Denoise.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "AtomicFile.h"
#include "AudioFile.h"
#include "ChannelGroup.h"
#include "Progress.h"
#include "ScheduleFile.h"
#include "Spectrogram.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace {

constexpr size_t kReadFrames = 16384;

std::string FormatStrength(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Output of every group, gathered until all groups can deliver the same frames.
struct GroupOutput {
    int firstChannel;
    int channels;
    std::unique_ptr<ChannelGroup> chain;
    std::vector<float> pending;  // interleaved, `channels` per frame
    size_t consumed = 0;         // frames of `pending` already written
    std::vector<float> input;    // this group's channels of the current read
};

class Assembler {
public:
    Assembler(std::vector<GroupOutput>& outputGroups, int fileChannels, AudioWriter& outputWriter,
              Spectrogram* picture)
        : groups(outputGroups),
          channels(fileChannels),
          writer(outputWriter),
          spectrogram(picture) {}

    // Writes every frame that all groups have produced, up to `limit` frames in all.
    void Drain(int64_t limit) {
        size_t ready = SIZE_MAX;
        for (const GroupOutput& group : groups)
            ready = std::min(ready, group.pending.size() / group.channels - group.consumed);
        const int64_t room = limit - written;
        if (room <= 0) ready = 0;
        ready = std::min<size_t>(ready, static_cast<size_t>(std::max<int64_t>(room, 0)));
        if (ready > 0) {
            frame.resize(ready * channels);
            for (GroupOutput& group : groups) {
                const float* source = &group.pending[group.consumed * group.channels];
                for (size_t i = 0; i < ready; ++i)
                    for (int c = 0; c < group.channels; ++c)
                        frame[i * channels + group.firstChannel + c] =
                            source[i * group.channels + c];
                group.consumed += ready;
            }
            Emit(frame.data(), ready);
        }
        for (GroupOutput& group : groups) {
            // Drop what was written once it is a good share of the buffer.
            if (group.consumed * group.channels * 2 > group.pending.size()) {
                group.pending.erase(group.pending.begin(),
                                    group.pending.begin() + group.consumed * group.channels);
                group.consumed = 0;
            }
        }
    }

    // Pads with silence up to `total` frames (the resamplers may end a frame or two short).
    void PadTo(int64_t total) {
        while (written < total) {
            const size_t count = static_cast<size_t>(std::min<int64_t>(total - written, 4096));
            frame.assign(count * channels, 0.0f);
            Emit(frame.data(), count);
        }
    }

    int64_t Written() const { return written; }

private:
    void Emit(const float* samples, size_t count) {
        writer.Write(samples, count);
        if (spectrogram) spectrogram->AddOutput(samples, count);
        written += static_cast<int64_t>(count);
    }

    std::vector<GroupOutput>& groups;
    int channels;
    AudioWriter& writer;
    Spectrogram* spectrogram;
    std::vector<float> frame;
    int64_t written = 0;
};

}  // namespace

void RunDenoise(const DenoiseOptions& options) {
    // Usage problems first: a bad schedule file is reported before any audio is touched.
    EngineSettings settings;
    settings.strength = options.strength;
    settings.mode = options.mode;
    settings.blockPairs = options.blockPairs;
    if (!options.schedulePath.empty()) settings.schedule = ReadScheduleFile(options.schedulePath);

    AudioReader reader(options.inputPath);
    const int channels = reader.Channels();
    const int rateHz = reader.RateHz();
    const int64_t framesHint = reader.FramesHint();
    const bool isLengthKnown = framesHint >= 0 && framesHint < (int64_t{1} << 40);
    const int outputFormat =
        ChooseOutputFormat(options.outputPath, reader.Format(), rateHz, channels);

    // Both files are created before the work starts, so that an unwritable place fails early.
    AtomicFile outputFile(options.outputPath);
    std::unique_ptr<AtomicFile> pictureFile;
    if (!options.spectrogramPath.empty())
        pictureFile = std::make_unique<AtomicFile>(options.spectrogramPath);
    AudioWriter writer(outputFile.TakeDescriptor(), options.outputPath, outputFormat, rateHz,
                       channels);

    std::vector<GroupOutput> groups;
    for (int first = 0; first < channels; first += 2) {
        GroupOutput group;
        group.firstChannel = first;
        group.channels = std::min(2, channels - first);
        group.chain = std::make_unique<ChannelGroup>(group.channels, rateHz, settings);
        groups.push_back(std::move(group));
    }
    std::unique_ptr<Spectrogram> spectrogram;
    if (pictureFile)
        spectrogram = std::make_unique<Spectrogram>(rateHz, channels,
                                                    isLengthKnown ? framesHint : int64_t{0});

    Progress progress(!options.isQuiet);
    Assembler assembler(groups, channels, writer, spectrogram.get());
    std::vector<float> samples;
    int64_t framesRead = 0;
    for (;;) {
        const size_t got = reader.Read(samples, kReadFrames);
        if (got == 0) break;
        framesRead += static_cast<int64_t>(got);
        if (spectrogram) spectrogram->AddInput(samples.data(), got);
        for (GroupOutput& group : groups) {
            group.input.resize(got * group.channels);
            for (size_t i = 0; i < got; ++i)
                for (int c = 0; c < group.channels; ++c)
                    group.input[i * group.channels + c] =
                        samples[i * channels + group.firstChannel + c];
            group.chain->Push(group.input.data(), got, group.pending);
        }
        assembler.Drain(framesRead);
        if (isLengthKnown && framesHint > 0)
            progress.Update(static_cast<double>(framesRead) / static_cast<double>(framesHint));
    }
    for (GroupOutput& group : groups) group.chain->Finish(group.pending);
    assembler.Drain(framesRead);
    assembler.PadTo(framesRead);
    progress.Finish();
    writer.Close();

    if (spectrogram) {
        Image image =
            spectrogram->Render("input: " + BaseName(options.inputPath),
                                "output: strength " + FormatStrength(options.strength) +
                                    (options.schedulePath.empty() ? "" : " with schedule") +
                                    ", mode " + std::to_string(options.mode));
        FILE* file = fdopen(pictureFile->TakeDescriptor(), "wb");
        if (!file)
            throw IoError("cannot write '" + options.spectrogramPath +
                          "': " + std::strerror(errno));
        try {
            image.WritePng(file, options.spectrogramPath);
        } catch (...) {
            std::fclose(file);
            throw;
        }
        // On disk before the rename, so that even a crash leaves the old picture or the new one.
        const bool isSynced = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        if (std::fclose(file) != 0 || !isSynced)
            throw IoError("cannot write '" + options.spectrogramPath +
                          "': " + std::strerror(errno));
        pictureFile->Commit();
    }
    outputFile.Commit();
}

}  // namespace pelvar_tool
