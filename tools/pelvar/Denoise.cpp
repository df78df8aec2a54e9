/*
 * Denoises one file in a single streaming pass. Each block read goes to the picture's input side
 * and then to the denoiser, which delivers its result through OutputSink to the audio writer and
 * the picture's output side. The output files are opened before the loop but committed only at the
 * very end, so an exception on the way leaves them uncommitted. The end has a fixed order: finish
 * the denoiser, close the writer, render and commit the picture, commit the audio.
 */
#include "Denoise.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "AtomicFile.h"
#include "AudioFile.h"
#include "FileIdentity.h"
#include "Messages.h"
#include "Progress.h"
#include "ScheduleFile.h"
#include "Spectrogram.h"
#include "StreamDenoiser.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace {

// Samples per read, across all channels: a file with hundreds of channels reads fewer frames
// at a time, so the buffers stay the same size.
constexpr size_t kReadSamples = size_t{1} << 15;

std::string FormatStrength(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

std::string Count(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A file cut short is an error unless the user asked for what decodes; then it is a warning.
void ReportTruncated(const DenoiseOptions& options, const std::string& what) {
    // Throwing here also ends RunDenoise before any Commit(), while the warning path lets it carry
    // on with the frames it has.
    if (!options.allowsTruncated)
        throw IoError("'" + options.inputPath + "' is truncated: " + what +
                      " (--allow-truncated writes what it holds)");
    PrintWarning("'" + options.inputPath + "' is truncated: " + what +
                 "; written as far as it goes");
}

void ReportRepairs(const AudioReader& reader) {
    const SampleRepairs& repairs = reader.Repairs();
    // Both counts cover the whole file only once reading has ended, so the call comes after the
    // read loop.
    if (repairs.replaced == 0 && repairs.clipped == 0) return;
    std::string message = "'" + reader.Name() + "': ";
    if (repairs.replaced > 0)
        message += Count(repairs.replaced, "sample", "samples") +
                   " not a number (NaN or infinite) " + (repairs.replaced == 1 ? "was" : "were") +
                   " replaced by 0";
    if (repairs.replaced > 0 && repairs.clipped > 0) message += ", ";
    if (repairs.clipped > 0)
        message += Count(repairs.clipped, "sample", "samples") + " beyond full scale " +
                   (repairs.clipped == 1 ? "was" : "were") + " clipped";
    PrintWarning(message);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The output's two destinations: the file and, when wanted, the picture.
class OutputSink : public FrameSink {
public:
    OutputSink(AudioWriter& outputWriter, Spectrogram* picture)
        : writer(outputWriter), spectrogram(picture) {}
    void Write(const float* samples, size_t frames) override {
        writer.Write(samples, frames);
        if (spectrogram) spectrogram->AddOutput(samples, frames);
    }

private:
    // Neither destination is owned: both must outlive the sink. The picture pointer is null when
    // no picture is wanted.
    AudioWriter& writer;
    Spectrogram* spectrogram;
};

}  // namespace

void RunDenoise(const DenoiseOptions& options) {
    // Usage problems first: a bad schedule file is reported before any audio is touched.
    EngineSettings settings;
    settings.strength = options.strength;
    settings.mode = options.mode;
    settings.blockPairs = options.blockPairs;
    if (!options.schedulePath.empty()) settings.schedule = ReadScheduleFile(options.schedulePath);
    // Has to run before the AtomicFile objects are created, so that no output is started over an
    // input. Picture and schedule paths may be empty here; the check skips those.
    RequireDistinctFiles({{"input", options.inputPath},
                          {"output", options.outputPath},
                          {"picture", options.spectrogramPath},
                          {"schedule", options.schedulePath}});

    AudioReader reader(options.inputPath);
    if (reader.MissingDataBytes() > 0)
        ReportTruncated(options, "its header declares " +
                                     Count(reader.MissingDataBytes(), "byte", "bytes") +
                                     " of audio data beyond the end of the file");
    const int channels = reader.Channels();
    const int rateHz = reader.RateHz();
    const int64_t framesHint = reader.FramesHint();
    // A hint of zero or less, or of 2^40 frames and more, counts as unknown: the progress bar is
    // then never updated and the picture is told kUnknownLength.
    const bool isLengthKnown = framesHint > 0 && framesHint < (int64_t{1} << 40);
    const int outputFormat =
        ChooseOutputFormat(options.outputPath, reader.Format(), rateHz, channels);

    // Both files are created before the work starts, so that an unwritable place fails early.
    AtomicFile outputFile(options.outputPath);
    // Stays null without a picture path, and the spectrogram then stays null too; the later steps
    // test these pointers instead of the option.
    std::unique_ptr<AtomicFile> pictureFile;
    if (!options.spectrogramPath.empty())
        pictureFile = std::make_unique<AtomicFile>(options.spectrogramPath);
    AudioWriter writer(outputFile.TakeDescriptor(), options.outputPath, outputFormat, rateHz,
                       channels);

    std::unique_ptr<Spectrogram> spectrogram;
    if (pictureFile)
        spectrogram = std::make_unique<Spectrogram>(rateHz, channels,
                                                    isLengthKnown ? framesHint : kUnknownLength);
    OutputSink sink(writer, spectrogram.get());
    StreamDenoiser denoiser(channels, rateHz, settings, sink);

    Progress progress(!options.isQuiet);
    std::vector<float> samples;
    // Stereo reads 32768 / 2 = 16384 frames at a time. Above 32768 channels the division gives 0,
    // which would ask for empty reads, hence the minimum of one frame.
    const size_t readFrames = std::max<size_t>(1, kReadSamples / static_cast<size_t>(channels));
    int64_t framesRead = 0;
    for (;;) {
        const size_t got = reader.Read(samples, readFrames);
        if (got == 0) break;
        framesRead += static_cast<int64_t>(got);
        // The picture gets the input before the denoiser sees the block, as Push() may already
        // send output to the same spectrogram through the sink.
        if (spectrogram) spectrogram->AddInput(samples.data(), got);
        denoiser.Push(samples.data(), got);
        if (isLengthKnown)
            progress.Update(static_cast<double>(framesRead) / static_cast<double>(framesHint));
    }
    // Ends the bar before the truncation and repair warnings are printed to the terminal.
    progress.Finish();
    // Compares only when the reader vouches for the length; an estimated hint may differ from the
    // decoded count without the file being cut short.
    if (reader.HasExactLength() && framesRead < framesHint)
        ReportTruncated(options, "its header promises " + Count(framesHint, "frame", "frames") +
                                     ", " + std::to_string(framesRead) + " decoded");
    ReportRepairs(reader);
    // What the denoiser still holds goes through the sink, so this must come before the writer
    // closes and before the picture is rendered.
    denoiser.Finish();
    writer.Close();

    if (spectrogram) {
        Image image =
            spectrogram->Render("input: " + BaseName(options.inputPath),
                                "output: strength " + FormatStrength(options.strength) +
                                    (options.schedulePath.empty() ? "" : " with schedule") +
                                    ", mode " + std::to_string(options.mode));
        // From here the descriptor is closed by this function: in the handler if writing the PNG
        // throws, otherwise after the sync.
        const int fd = pictureFile->TakeDescriptor();
        try {
            image.WritePng(fd, options.spectrogramPath);
        } catch (...) {
            close(fd);
            throw;
        }
        // On disk before the rename, so that even a crash leaves the old picture or the new one.
        const bool isSynced = fsync(fd) == 0;
        // Saved at once because close() may overwrite errno. If both calls fail, the sync error is
        // the one reported.
        const int syncError = errno;
        // close() stands first in the condition so that it runs even after a failed sync; the
        // other order would short-circuit and leak the descriptor.
        if (close(fd) != 0 || !isSynced)
            throw IoError("cannot write '" + options.spectrogramPath +
                          "': " + std::strerror(isSynced ? errno : syncError));
        pictureFile->Commit();
    }
    // Comes last, so a picture that cannot be rendered or written throws while the audio output is
    // still uncommitted.
    outputFile.Commit();
}

}  // namespace pelvar_tool
