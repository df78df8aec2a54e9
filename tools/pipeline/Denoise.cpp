/*
 * Runs one denoising job from settings to finished files. RunDenoise() reads blocks, shows each to
 * the optional spectrogram and pushes it into the denoiser, whose results return through
 * OutputSink to the writer and the same spectrogram. Output goes to temporary files that take
 * their final names only after the writer is closed and any picture is drawn, so an exception
 * before that leaves the old files in place.
 */
#include "Denoise.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "AtomicFile.h"
#include "AudioFile.h"
#include "JobControl.h"
#include "ScheduleFile.h"
#include "Spectrogram.h"
#include "StreamDenoiser.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace {

// Also the spacing of progress reports and stop checks: at 48000 Hz a full block is about 0.34 s
// of audio.
constexpr size_t kReadFrames = 16384;

std::string FormatStrength(float value) {
    char text[32];
    // %g drops trailing zeros and rounds to six digits, so 0.7f, slightly below 0.7 as a double,
    // still reads "0.7".
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The output's two destinations: the file and, when wanted, the picture.
class OutputSink : public FrameSink {
public:
    // Owns neither: both must outlive the sink, and a null picture means that only the file is
    // written.
    OutputSink(AudioWriter& outputWriter, Spectrogram* picture)
        : writer(outputWriter), spectrogram(picture) {}
    void Write(const float* samples, size_t frames) override {
        writer.Write(samples, frames);
        if (spectrogram) spectrogram->AddOutput(samples, frames);
    }

private:
    AudioWriter& writer;
    Spectrogram* spectrogram;
};

}  // namespace

void RunDenoise(const FileJob& options) {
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
    // A negative count or one of 2^40 frames or more, some 265 days at 48000 Hz, is taken as
    // unknown; the spectrogram is then given 0 and the job control -1.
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

    std::unique_ptr<Spectrogram> spectrogram;
    if (pictureFile)
        spectrogram = std::make_unique<Spectrogram>(rateHz, channels,
                                                    isLengthKnown ? framesHint : int64_t{0});

    OutputSink sink(writer, spectrogram.get());
    StreamDenoiser denoiser(channels, rateHz, settings, sink);

    JobControl control(options.hooks, rateHz, channels, isLengthKnown ? framesHint : -1);
    std::vector<float> samples;
    int64_t framesRead = 0;
    for (;;) {
        const size_t got = reader.Read(samples, kReadFrames);
        if (got == 0) break;
        framesRead += static_cast<int64_t>(got);
        if (spectrogram) spectrogram->AddInput(samples.data(), got);
        denoiser.Push(samples.data(), got);
        control.Advance(framesRead);
    }
    // Hands over what the denoiser still holds, so it has to run before the writer closes and
    // before the picture is rendered.
    denoiser.Finish();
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
            // A plain FILE pointer does not close itself when an exception passes.
            std::fclose(file);
            throw;
        }
        // On disk before the rename, so that even a crash leaves the old picture or the new one.
        const bool isSynced = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        // fclose() stands first in the condition so that it runs even when the flush or sync has
        // failed.
        if (std::fclose(file) != 0 || !isSynced)
            throw IoError("cannot write '" + options.spectrogramPath +
                          "': " + std::strerror(errno));
        pictureFile->Commit();
    }
    outputFile.Commit();
}

}  // namespace pelvar_tool
