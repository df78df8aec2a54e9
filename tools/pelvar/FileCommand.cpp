/*
 * Translates the command line's settings into the C pipeline's options, runs the pipeline and
 * turns its status back into exceptions. An output directory selects the batch, its absence the
 * single file. The options struct carries raw pointers to the caller's strings and to locals of
 * RunSingle(), so those must stay alive and unchanged until the pipeline call returns.
 */
#include "FileCommand.h"

#include <string>
#include <vector>

#include "Batch.h"
#include "Messages.h"
#include "Progress.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace {

constexpr size_t kMessageSize = 4096;

extern "C" void ShowFileProgress(void* user, int64_t framesDone, int64_t framesTotal) {
    // A total of zero or less gives no share to show, and the test keeps it out of the division.
    if (framesTotal > 0)
        static_cast<Progress*>(user)->Update(static_cast<double>(framesDone) /
                                             static_cast<double>(framesTotal));
}

// Warnings wait until the progress bar is gone, so that they are never drawn over.
extern "C" void KeepWarning(void* user, const char* message) {
    // Stores a copy of the text, so the message need not outlive the callback.
    static_cast<std::vector<std::string>*>(user)->push_back(message);
}

int RunSingle(const DenoiseOptions& options) {
    pelvar_files_options settings = PipelineOptions(options);
    if (!options.spectrogramPath.empty())
        settings.spectrogram_path = options.spectrogramPath.c_str();
    Progress progress(!options.isQuiet);
    settings.progress = ShowFileProgress;
    settings.progress_user = &progress;
    std::vector<std::string> warnings;
    settings.warning = KeepWarning;
    settings.warning_user = &warnings;
    char message[kMessageSize];
    // No stop flag: the pipeline removes its temporary files itself if a signal ends the tool.
    const int32_t status =
        pelvar_files_denoise(options.inputPath.c_str(), options.outputPath.c_str(), &settings,
                             nullptr, message, sizeof(message));
    progress.Finish();
    // Warnings are printed before the status is checked, so a failed run still shows them ahead of
    // its error.
    for (const std::string& warning : warnings) PrintWarning(warning);
    ThrowForStatus(status, message);
    return 0;
}

}  // namespace

pelvar_files_options PipelineOptions(const DenoiseOptions& options) {
    pelvar_files_options settings;
    // Must come first: it fills the whole struct, and fields not set below keep their defaults.
    pelvar_files_default_options(&settings);
    settings.strength = options.strength;
    settings.mode = options.mode;
    settings.block_frames = options.blockPairs;
    if (!options.schedulePath.empty()) settings.schedule_path = options.schedulePath.c_str();
    settings.allow_truncated = options.allowsTruncated ? 1 : 0;
    return settings;
}

void ThrowForStatus(int32_t status, const char* message) {
    if (status == PELVAR_FILES_OK) return;
    // Every failure other than a usage error ends with kExitIo.
    throw ToolError(status == PELVAR_FILES_USAGE ? kExitUsage : kExitIo, message);
}

int RunDenoiseCommand(const DenoiseOptions& options) {
    return options.outputDir.empty() ? RunSingle(options) : RunBatch(options);
}

}  // namespace pelvar_tool
