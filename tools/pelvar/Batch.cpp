/*
 * Denoises a set of files in parallel and reports the outcome. RunBatch() makes a plan, turns it
 * into rows, settles those to be skipped, and has RunJobs pass the indexes to RunOne(). A job
 * fills its own row and its worker's progress slot without the lock and takes the lock for
 * terminal output. That needs RunJobs to hand out an index once and to keep a worker number to one
 * job at a time. Afterwards come the report, then a pending stop signal, then the counts that
 * decide the exit code.
 */
#include "Batch.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BatchProgress.h"
#include "FileCommand.h"
#include "JobPool.h"
#include "Messages.h"
#include "StopSignals.h"
#include "ToolError.h"
#include "pelvar/pelvar_files.h"

namespace pelvar_tool {

namespace {

constexpr size_t kMessageSize = 4096;

// One file's row, owning the text the C record points at.
struct Row {
    std::string input;
    std::string output;
    // Otherwise one of the PELVAR_FILES_RECORD values. WriteRows() and the final counts pass over
    // rows still at -1.
    int32_t status = -1;  // -1: not finished (not started, or stopped)
    std::string message;
    std::vector<std::string> warnings;  // shown when the file is done
    pelvar_files_result result{-1, 0, 0, 0.0};
};

// What the progress bar needs from the running jobs.
struct Running {
    // Written by the worker that owns the slot and read by whichever thread redraws the bar, hence
    // atomic.
    std::atomic<int64_t> frames{0};
    // Zero or less means the length is unknown; Redraw() then leaves this file out of the share.
    std::atomic<int64_t> total{-1};
    std::atomic<int32_t> rateHz{0};
};

struct Batch {
    std::vector<Row> rows;
    // One slot per worker, indexed by worker number, so `threads` must match the number of workers
    // RunJobs is given.
    std::unique_ptr<Running[]> running;
    std::mutex lock;  // stderr and the bar
    BatchProgress progress;
    std::atomic<int> filesDone{0};
    // Whole microseconds, so finished jobs can add to the sum atomically without the lock.
    std::atomic<int64_t> audioMicroseconds{0};
    int threads = 1;

    Batch(size_t count, int threadCount, bool isQuiet)
        : rows(count),
          running(new Running[threadCount]),
          progress(!isQuiet),
          threads(threadCount) {}

    double AudioSeconds() const {
        double seconds = static_cast<double>(audioMicroseconds.load()) * 1e-6;
        for (int w = 0; w < threads; ++w) {
            const int32_t rate = running[w].rateHz.load();
            if (rate > 0) seconds += static_cast<double>(running[w].frames.load()) / rate;
        }
        return seconds;
    }

    // The caller must hold `lock`, since this draws on the terminal. The share adds up the
    // fractions of running files: one at 50 of 200 frames and one at 300 of 400 give 0.25 + 0.75 =
    // 1.0 file. Each fraction is capped at 1, as a total may be an estimate that decoding
    // overshoots.
    void Redraw() {
        double share = 0.0;
        for (int w = 0; w < threads; ++w) {
            const int64_t total = running[w].total.load();
            if (total > 0)
                share += std::min(1.0, static_cast<double>(running[w].frames.load()) / total);
        }
        progress.Update(filesDone.load(), static_cast<int>(rows.size()), share, AudioSeconds());
    }
};

// Lives on RunOne()'s stack and is the user pointer of both callbacks, so it is valid only while
// that file is being processed.
struct WorkerContext {
    Batch* batch;
    int worker;
    Row* row;
};

// Copies the text into the row rather than printing it, so a file's warnings come out together
// under its name once it is done.
extern "C" void KeepRowWarning(void* user, const char* message) {
    static_cast<WorkerContext*>(user)->row->warnings.push_back(message);
}

extern "C" void ShowBatchProgress(void* user, int64_t framesDone, int64_t framesTotal) {
    WorkerContext* context = static_cast<WorkerContext*>(user);
    Running& running = context->batch->running[context->worker];
    running.frames = framesDone;
    running.total = framesTotal;
    // Tries the lock without waiting, so a busy terminal never holds up the audio work. A skipped
    // redraw loses nothing, because the figures are already stored and the next redraw picks them
    // up.
    std::unique_lock<std::mutex> guard(context->batch->lock, std::try_to_lock);
    if (guard.owns_lock()) context->batch->Redraw();
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Makes the folders above `path` that are missing; false with errno set on failure.
bool MakeParents(const std::string& path) {
    // Starts at position 1 to pass over the root slash: "/a/b/c.wav" makes "/a" and then "/a/b".
    // EEXIST is accepted because the folder may have been there before or another worker may have
    // just made it.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The pipeline's messages name the file, first ("'path': ...", "'path' is ...") or within
// (" 'path'"); the batch's lines and rows name it once, in front.
std::string WithoutPath(std::string message, const std::string& path) {
    const std::string quoted = "'" + path + "'";
    // "'a.wav': bad header" becomes "bad header" and "'a.wav' is empty" becomes "is empty".
    if (message.compare(0, quoted.size(), quoted) == 0) {
        size_t rest = quoted.size();
        if (message.compare(rest, 2, ": ") == 0) rest += 2;
        if (message.compare(rest, 1, " ") == 0) rest += 1;
        message.erase(0, rest);
    }
    const std::string within = " " + quoted;
    // Removes the space along with the name, so "cannot read 'a.wav': bad header" becomes "cannot
    // read: bad header". The search resumes at the same position because the text has moved up.
    for (size_t at = message.find(within); at != std::string::npos; at = message.find(within, at))
        message.erase(at, within.size());
    return message;
}

void RunOne(Batch& batch, const pelvar_files_options& base, int index, int worker) {
    Row& row = batch.rows[static_cast<size_t>(index)];
    if (row.status >= 0) return;  // settled while planning (skipped)
    WorkerContext context{&batch, worker, &row};
    // A copy per job, because the user pointers differ between workers while `base` is shared by
    // them.
    pelvar_files_options settings = base;
    settings.progress = ShowBatchProgress;
    settings.progress_user = &context;
    settings.warning = KeepRowWarning;
    settings.warning_user = &context;
    Running& running = batch.running[worker];
    // The slot still holds the figures of this worker's previous file.
    running.frames = 0;
    running.total = -1;
    running.rateHz = 0;

    char message[kMessageSize] = "";
    int32_t status = PELVAR_FILES_OK;
    if (!MakeParents(row.output)) {
        // errno is read here before another call can change it.
        std::snprintf(message, sizeof(message), "cannot make the folder for '%s': %s",
                      row.output.c_str(), std::strerror(errno));
        status = PELVAR_FILES_FAILED;
    } else {
        status = pelvar_files_denoise(row.input.c_str(), row.output.c_str(), &settings, &row.result,
                                      message, sizeof(message));
    }
    running.rateHz = 0;
    // A stopped file keeps status -1 and does not count as done, so it appears neither in the
    // report nor in the totals.
    if (status == PELVAR_FILES_STOPPED) return;
    row.status = status == PELVAR_FILES_OK ? PELVAR_FILES_RECORD_OK : PELVAR_FILES_RECORD_FAILED;
    row.message = message;
    // The rate must be checked before the division. 441000 frames at 44100 Hz add 10000000
    // microseconds, or 10 seconds.
    if (row.result.rate_hz > 0 && row.result.frames > 0)
        batch.audioMicroseconds += row.result.frames * 1000000 / row.result.rate_hz;
    ++batch.filesDone;
    // Held to the end, so that one file's warnings and error stay together and do not mix with
    // another worker's lines or the bar. The bar is cleared only when there is something to print,
    // then drawn again.
    const std::lock_guard<std::mutex> guard(batch.lock);
    if (status != PELVAR_FILES_OK || !row.warnings.empty()) batch.progress.Clear();
    for (const std::string& warning : row.warnings)
        PrintWarning(row.input + ": " + WithoutPath(warning, row.input));
    if (status != PELVAR_FILES_OK)
        PrintError(row.input + ": " + WithoutPath(row.message, row.input));
    batch.Redraw();
}

// The records only point at the strings inside `rows`, so the rows must stay unchanged until the
// report call returns.
void WriteRows(const std::string& path, const std::vector<Row>& rows) {
    std::vector<pelvar_files_record> records;
    for (const Row& row : rows) {
        if (row.status < 0) continue;
        pelvar_files_record record{};
        record.input = row.input.c_str();
        record.output = row.output.c_str();
        record.status = row.status;
        record.message = row.message.c_str();
        // A file that failed before its rate was known has rate 0 and gets a duration of -1
        // instead of a division by zero.
        const bool isKnown = row.result.rate_hz > 0 && row.result.frames >= 0;
        record.duration_seconds =
            isKnown ? static_cast<double>(row.result.frames) / row.result.rate_hz : -1.0;
        record.rate_hz = row.result.rate_hz;
        record.channels = row.result.channels;
        record.processing_seconds = row.result.processing_seconds;
        records.push_back(record);
    }
    char message[kMessageSize];
    ThrowForStatus(
        pelvar_files_write_report(path.c_str(), records.data(),
                                  static_cast<int32_t>(records.size()), message, sizeof(message)),
        message);
}

}  // namespace

int RunBatch(const DenoiseOptions& options) {
    // A report name the writer would refuse is a usage error before anything runs.
    if (!options.reportPath.empty() && !pelvar_files_report_supported(options.reportPath.c_str()))
        throw UsageError("--report must name a .csv or .json file, not '" + options.reportPath +
                         "'");
    std::vector<const char*> inputs;
    for (const std::string& input : options.inputPaths) inputs.push_back(input.c_str());
    pelvar_files_plan* planHandle = nullptr;
    char message[kMessageSize];
    ThrowForStatus(
        pelvar_files_plan_create(inputs.data(), static_cast<int32_t>(inputs.size()),
                                 options.outputDir.c_str(),
                                 options.format.empty() ? nullptr : options.format.c_str(),
                                 &planHandle, message, sizeof(message)),
        message);
    // Frees the plan on each way out from here, including exceptions.
    std::unique_ptr<pelvar_files_plan, void (*)(pelvar_files_plan*)> plan(
        planHandle, pelvar_files_plan_destroy);
    const int count = pelvar_files_plan_count(plan.get());
    const int threads = options.jobs > 0 ? options.jobs : UsableCores();

    // At least one worker and no more than there are files: 8 cores with 3 files give 3, and an
    // empty plan still gives 1.
    Batch batch(static_cast<size_t>(count), std::max(1, std::min(threads, std::max(count, 1))),
                options.isQuiet);
    // Finishes before any job starts, so the rows need no lock here. Copying the paths into the
    // rows also lets their c_str() pointers serve the later calls.
    for (int i = 0; i < count; ++i) {
        Row& row = batch.rows[static_cast<size_t>(i)];
        row.input = pelvar_files_plan_input(plan.get(), i);
        row.output = pelvar_files_plan_output(plan.get(), i);
        if (options.isSkippingExisting && Exists(row.output)) {
            // Any status of 0 or more makes RunOne() return at once, which is how a skipped file
            // is left alone. It counts as done now so the bar can reach the full count.
            row.status = PELVAR_FILES_RECORD_SKIPPED;
            row.message = "output exists";
            ++batch.filesDone;
        }
    }

    pelvar_files_options settings = PipelineOptions(options);
    // The same stop flag goes into the pipeline's options and to RunJobs, so a signal reaches both
    // the files in progress and the handing out of new ones.
    settings.stop = CatchStopSignals();
    RunJobs(count, batch.threads, settings.stop,
            [&](int index, int worker) { RunOne(batch, settings, index, worker); });
    batch.progress.Clear();

    // Comes before the stop check so that an interrupted batch still leaves a report of the files
    // it settled.
    if (!options.reportPath.empty()) WriteRows(options.reportPath, batch.rows);
    if (StopSignal() != 0) EndByStopSignal();
    int counts[3] = {0, 0, 0};
    // The status is used directly as an index, so the three record values must stay within 0 to 2.
    for (const Row& row : batch.rows)
        if (row.status >= 0) ++counts[row.status];
    if (!options.isQuiet) {
        std::fprintf(stderr, "pelvar: %d file%s: %d denoised, %d skipped, %d failed", count,
                     count == 1 ? "" : "s", counts[PELVAR_FILES_RECORD_OK],
                     counts[PELVAR_FILES_RECORD_SKIPPED], counts[PELVAR_FILES_RECORD_FAILED]);
        const int ignored = pelvar_files_plan_ignored(plan.get());
        if (ignored > 0)
            std::fprintf(stderr, "; %d other file%s ignored", ignored, ignored == 1 ? "" : "s");
        std::fputc('\n', stderr);
    }
    // One failed file is enough for the I/O exit code; skipped files do not count against the
    // batch.
    return counts[PELVAR_FILES_RECORD_FAILED] > 0 ? kExitIo : 0;
}

}  // namespace pelvar_tool
