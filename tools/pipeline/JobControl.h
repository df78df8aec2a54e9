// What a host hands a job besides its settings: a progress callback, a stop flag, a warning
// callback, and a place for what the job learns about its input. The job reports after every block
// it reads and stops there (JobStopped unwinds it, and its temporary files go with it) once the
// flag is up.
#ifndef PELVAR_TOOLS_JOBCONTROL_H
#define PELVAR_TOOLS_JOBCONTROL_H

#include <cstdint>

#include "ToolError.h"
#include "pelvar/pelvar_files.h"

namespace pelvar_tool {

struct JobHooks {
    pelvar_files_progress progress = nullptr;
    void* progressUser = nullptr;
    const volatile int32_t* stop = nullptr;
    pelvar_files_result* facts = nullptr;  // filled as the job learns them
    pelvar_files_warning warning = nullptr;
    void* warningUser = nullptr;
};

// Status of a ToolError for a job the host stopped; never an exit status of the tool.
constexpr int kStatusStopped = 3;

inline ToolError Stopped() {
    return ToolError(kStatusStopped, "stopped");
}

class JobControl {
public:
    // `totalFrames` as the input's header tells it (negative: not known).
    JobControl(const JobHooks& hooks, int rateHz, int channels, int64_t totalFrames);

    // `frames` of the input read so far. Throws Stopped() once the host asks for it.
    void Advance(int64_t frames);

private:
    JobHooks hooks;
    int64_t totalFrames;
};

// Throws Stopped() when the host's flag is up.
void ThrowIfStopped(const JobHooks& hooks);

// True on the thread of a job whose host stops it with a flag: such a host keeps its own
// signal handlers, and the job's temporary files are removed by unwinding instead.
bool IsStoppedByHost();

// Marks the current thread's jobs as stopped by their host for the scope's lifetime.
class HostStopScope {
public:
    explicit HostStopScope(bool isStoppedByHost);
    ~HostStopScope();
    HostStopScope(const HostStopScope&) = delete;
    HostStopScope& operator=(const HostStopScope&) = delete;

private:
    bool previous;
};

}  // namespace pelvar_tool

#endif
