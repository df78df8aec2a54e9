// The C entry point of the file pipeline: checks every argument, turns the C options into a
// job, and turns every exception into a status and a message, so that no C++ type or exception
// crosses the boundary.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "Denoise.h"
#include "FileJob.h"
#include "Report.h"
#include "ScheduleFile.h"
#include "StreamDenoiser.h"
#include "ToolError.h"
#include "pelvar/pelvar_files.h"

// The handle C callers hold without seeing inside. It owns the plan by value, so strings handed
// out by the accessors below live until the handle is destroyed.
struct pelvar_files_plan {
    pelvar_tool::BatchPlan plan;
};

namespace pelvar_tool {

namespace {

constexpr float kDefaultStrength = 0.5f;
constexpr int32_t kDefaultBlockFrames = 4096;
// Samples handed to the chain per step by denoise_samples: the stop flag and the progress
// callback are served between steps, as a file's job does between reads.
constexpr int64_t kSamplesStepFrames = 16384;

// Copies what fits and terminates it: with a size of 4, "usage" becomes "usa". A null buffer or a
// size of zero means that the caller wants no text, and it keeps size - 1 from wrapping around.
void SetMessage(char* message, size_t size, const std::string& text) {
    if (!message || size == 0) return;
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

using Clock = std::chrono::steady_clock;

// Runs `work`, mapping what it throws to a status.
template <typename Work>
int32_t Guarded(char* message, size_t size, Work&& work) {
    // Cleared first, so a successful call leaves an empty message instead of the text of an
    // earlier failure.
    SetMessage(message, size, "");
    try {
        work();
        return PELVAR_FILES_OK;
    } catch (const ToolError& error) {
        SetMessage(message, size, error.what());
        // ToolError is caught ahead of its base std::exception because it alone carries a status.
        // A UsageError (2) becomes PELVAR_FILES_USAGE; an IoError (1) matches no case and becomes
        // PELVAR_FILES_FAILED.
        switch (error.Status()) {
            case kExitUsage:
                return PELVAR_FILES_USAGE;
            case kStatusStopped:
                return PELVAR_FILES_STOPPED;
            default:
                return PELVAR_FILES_FAILED;
        }
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is a std::exception too, so its handler must stand before the general one
        // to give this wording.
        SetMessage(message, size, "out of memory");
    } catch (const std::exception& error) {
        SetMessage(message, size, error.what());
    } catch (...) {
        SetMessage(message, size, "unexpected failure");
    }
    return PELVAR_FILES_FAILED;
}

void CheckOptions(const pelvar_files_options& options) {
    // The isfinite test is needed for NaN, which compares false with both bounds and would
    // otherwise pass as in range.
    if (!std::isfinite(options.strength) || options.strength < 0.0f || options.strength > 1.0f)
        throw UsageError("the strength must be a number from 0 to 1");
    const int32_t mode = options.mode;
    if (mode != 0 && mode != 1 && mode != 2 && mode != 4 && mode != 8)
        throw UsageError("the mode must be 0, 1, 2, 4 or 8");
    if (options.block_frames < 1 || options.block_frames > PELVAR_FILES_MAX_BLOCK_FRAMES)
        throw UsageError("the block size must be from 1 to " +
                         std::to_string(PELVAR_FILES_MAX_BLOCK_FRAMES) + " frames");
    // Count and pointer must agree, since ScheduleOf indexes the array without another check. A
    // null pointer is fine with a count of 0.
    if (options.schedule_count < 0 || (options.schedule_count > 0 && !options.schedule))
        throw UsageError("schedule segments missing");
}

// Segments given in memory go through the file format's own checks: written as the lines a
// schedule file would hold (a float's %.9g text reads back as the same float).
std::vector<ScheduleSegment> ScheduleOf(const pelvar_files_options& options) {
    // A schedule file wins over segments in memory. An empty path counts as no path.
    if (options.schedule_path && *options.schedule_path)
        return ReadScheduleFile(options.schedule_path);
    // Must return before parsing: ParseSchedule rejects a text without any segment, while no
    // schedule at all is a valid request here.
    if (options.schedule_count == 0) return {};
    std::string text;
    char line[128];
    for (int32_t i = 0; i < options.schedule_count; ++i) {
        const pelvar_segment& segment = options.schedule[i];
        // Three ints of at most 11 characters and a float of at most 15 fit well within the
        // buffer. A segment 0, 48000, 480, 0.5 becomes "0 48000 480 0.5". With one line per
        // segment, line n in a parse message is segment n - 1 of the array.
        std::snprintf(line, sizeof(line), "%d %d %d %.9g\n", static_cast<int>(segment.begin),
                      static_cast<int>(segment.end), static_cast<int>(segment.length),
                      static_cast<double>(segment.level));
        text += line;
    }
    return ParseSchedule(text, "schedule");
}

// `facts` is borrowed and must outlive the work that uses the hooks. It is null for
// denoise_samples, which has no result to fill.
JobHooks HooksOf(const pelvar_files_options& options, pelvar_files_result* facts) {
    JobHooks hooks;
    hooks.progress = options.progress;
    hooks.progressUser = options.progress_user;
    hooks.stop = options.stop;
    hooks.facts = facts;
    hooks.warning = options.warning;
    hooks.warningUser = options.warning_user;
    return hooks;
}

// Returns a copy, so the entry points work on one struct whether or not the caller passed options;
// null means the same values as pelvar_files_default_options.
pelvar_files_options OptionsOrDefaults(const pelvar_files_options* options) {
    if (options) return *options;
    pelvar_files_options defaults;
    pelvar_files_default_options(&defaults);
    return defaults;
}

// The output of denoise_samples, copied frame by frame into the caller's buffer.
class MemorySink : public FrameSink {
public:
    MemorySink(float* buffer, int channelCount) : out(buffer), channels(channelCount) {}
    void Write(const float* samples, size_t frames) override {
        const size_t count = frames * static_cast<size_t>(channels);
        std::memcpy(out, samples, count * sizeof(float));
        // Successive writes land back to back, so the sink is good for one pass over the buffer.
        out += count;
    }

private:
    float* out;
    int channels;
};

}  // namespace

}  // namespace pelvar_tool

using namespace pelvar_tool;

extern "C" {

void pelvar_files_default_options(pelvar_files_options* options) {
    if (!options) return;
    *options = pelvar_files_options{};
    // Set after the whole struct is zeroed, so pointers, callbacks and counts not named here stay
    // null or zero, which the checks read as not given.
    options->strength = kDefaultStrength;
    options->mode = 0;
    options->block_frames = kDefaultBlockFrames;
}

int32_t pelvar_files_denoise(const char* input, const char* output,
                             const pelvar_files_options* options, pelvar_files_result* result,
                             char* message, size_t message_size) {
    const Clock::time_point start = Clock::now();
    // Kept outside the guarded work, so whatever was filled in before a failure still reaches
    // `result`, even when the arguments were refused.
    pelvar_files_result facts{-1, 0, 0, 0.0};
    const int32_t status = Guarded(message, message_size, [&] {
        if (!input || !output || !*input || !*output)
            throw UsageError("an input and an output file are needed");
        const pelvar_files_options settings = OptionsOrDefaults(options);
        CheckOptions(settings);
        FileJob job;
        job.inputPath = input;
        job.outputPath = output;
        job.strength = settings.strength;
        job.mode = settings.mode;
        if (settings.schedule_path) job.schedulePath = settings.schedule_path;
        // Refused rather than silently ignored, because a FileJob is given only a path. With both
        // a path and segments, the path is used, as in ScheduleOf.
        if (settings.schedule_count > 0 && job.schedulePath.empty())
            throw UsageError("a file's schedule comes from a schedule file");
        job.blockPairs = settings.block_frames;
        if (settings.spectrogram_path) job.spectrogramPath = settings.spectrogram_path;
        job.allowsTruncated = settings.allow_truncated != 0;
        job.hooks = HooksOf(settings, &facts);
        // Must be alive while RunDenoise runs; it ends when the lambda returns or throws.
        const HostStopScope scope(settings.stop != nullptr);
        RunDenoise(job);
    });
    // Measured after Guarded returns, so failed runs are timed too, argument checks included.
    facts.processing_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result) *result = facts;
    return status;
}

int32_t pelvar_files_denoise_samples(const float* input, float* output, int64_t frames,
                                     int32_t channels, int32_t rate_hz,
                                     const pelvar_files_options* options, char* message,
                                     size_t message_size) {
    return Guarded(message, message_size, [&] {
        // Zero frames are valid and may come with null buffers: the loop below is then skipped and
        // only Finish runs.
        if (frames < 0 || channels < 1 || rate_hz < 1 || (frames > 0 && (!input || !output)))
            throw UsageError(
                "bad samples: a frame count of 0 or more, a channel count and a "
                "rate of 1 or more, and both buffers are needed");
        if (channels > PELVAR_FILES_MAX_CHANNELS)
            throw UsageError(std::to_string(channels) + " channels: at most " +
                             std::to_string(PELVAR_FILES_MAX_CHANNELS) + " are taken");
        const pelvar_files_options settings = OptionsOrDefaults(options);
        CheckOptions(settings);
        EngineSettings engine;
        engine.strength = settings.strength;
        engine.mode = settings.mode;
        engine.blockPairs = settings.block_frames;
        engine.schedule = ScheduleOf(settings);
        const JobHooks hooks = HooksOf(settings, nullptr);
        JobControl control(hooks, rate_hz, channels, frames);
        // Declared before the denoiser that writes to it, so it is destroyed after it.
        MemorySink sink(output, channels);
        StreamDenoiser denoiser(channels, rate_hz, engine, sink);
        for (int64_t done = 0; done < frames;) {
            // The last step takes the remainder: 40000 frames go in as 16384, 16384 and 7232.
            const int64_t step = std::min(kSamplesStepFrames, frames - done);
            // Samples are interleaved, so the frame offset is multiplied by the channel count;
            // `done` is 64-bit, which keeps the product from overflowing an int.
            denoiser.Push(input + done * channels, static_cast<size_t>(step));
            done += step;
            control.Advance(done);
        }
        // Runs only once all input is pushed. If a step throws, it is skipped and the buffer holds
        // just what was written until then.
        denoiser.Finish();
    });
}

int32_t pelvar_files_plan_create(const char* const* inputs, int32_t input_count,
                                 const char* output_dir, const char* format,
                                 pelvar_files_plan** plan, char* message, size_t message_size) {
    // Done before the guarded checks, so each failure leaves the caller a null handle, which the
    // other plan functions accept.
    if (plan) *plan = nullptr;
    return Guarded(message, message_size, [&] {
        if (!plan || !output_dir || input_count < 0 || (input_count > 0 && !inputs))
            throw UsageError("bad batch arguments");
        std::vector<std::string> paths;
        for (int32_t i = 0; i < input_count; ++i) {
            if (!inputs[i] || !*inputs[i]) throw UsageError("an input without a name");
            paths.emplace_back(inputs[i]);
        }
        // The unique_ptr frees the handle if PlanBatch throws; ownership passes to the caller only
        // by the release at the end.
        auto made = std::make_unique<pelvar_files_plan>();
        made->plan = PlanBatch(paths, output_dir, format ? format : "");
        *plan = made.release();
    });
}

int32_t pelvar_files_plan_count(const pelvar_files_plan* plan) {
    return plan ? static_cast<int32_t>(plan->plan.files.size()) : 0;
}

const char* pelvar_files_plan_input(const pelvar_files_plan* plan, int32_t i) {
    if (!plan || i < 0 || i >= pelvar_files_plan_count(plan)) return nullptr;
    // Points into the plan's own string: the caller must not free it or use it after
    // pelvar_files_plan_destroy.
    return plan->plan.files[static_cast<size_t>(i)].inputPath.c_str();
}

const char* pelvar_files_plan_output(const pelvar_files_plan* plan, int32_t i) {
    if (!plan || i < 0 || i >= pelvar_files_plan_count(plan)) return nullptr;
    return plan->plan.files[static_cast<size_t>(i)].outputPath.c_str();
}

int32_t pelvar_files_plan_ignored(const pelvar_files_plan* plan) {
    return plan ? plan->plan.ignored : 0;
}

void pelvar_files_plan_destroy(pelvar_files_plan* plan) {
    // Deleting null does nothing, so a handle from a failed create may be passed.
    delete plan;
}

int32_t pelvar_files_report_supported(const char* path) {
    return path && ReportKindOf(path) != ReportKind::kNone ? 1 : 0;
}

int32_t pelvar_files_write_report(const char* path, const pelvar_files_record* records,
                                  int32_t count, char* message, size_t message_size) {
    return Guarded(message, message_size, [&] {
        // Zero records are allowed, with or without an array, and give a report without rows.
        if (!path || !*path || count < 0 || (count > 0 && !records))
            throw UsageError("bad report arguments");
        WriteReport(path, records, static_cast<size_t>(count));
    });
}

}  // extern "C"
