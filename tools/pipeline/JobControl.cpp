/*
 * Passes a job's progress to its host and turns the host's stop flag into a Stopped() exception,
 * and separately keeps a per-thread mark of whether the host does the stopping.
 */
#include "JobControl.h"

namespace pelvar_tool {

namespace {
thread_local bool isHostStopping = false;
}

JobControl::JobControl(const JobHooks& jobHooks, int rateHz, int channels, int64_t total)
    : hooks(jobHooks), totalFrames(total < 0 ? -1 : total) {
    if (hooks.facts) {
        hooks.facts->frames = 0;
        hooks.facts->rate_hz = rateHz;
        hooks.facts->channels = channels;
    }
    ThrowIfStopped(hooks);
}

void JobControl::Advance(int64_t frames) {
    // Stored before the stop check can throw, so that a stopped job still leaves its frame count.
    if (hooks.facts) hooks.facts->frames = frames;
    if (hooks.progress) hooks.progress(hooks.progressUser, frames, totalFrames);
    ThrowIfStopped(hooks);
}

void ThrowIfStopped(const JobHooks& hooks) {
    if (hooks.stop && *hooks.stop != 0) throw Stopped();
}

bool IsStoppedByHost() {
    return isHostStopping;
}

// Saves the old value so that scopes can nest on one thread.
HostStopScope::HostStopScope(bool isStoppedByHost) : previous(isHostStopping) {
    isHostStopping = isStoppedByHost;
}

HostStopScope::~HostStopScope() {
    isHostStopping = previous;
}

}  // namespace pelvar_tool
