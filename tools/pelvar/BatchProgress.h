// The progress bar of a batch on stderr: files done of all, hours of audio done, speed (audio
// seconds per second) and time left. Like the single file's bar it shows only on a terminal,
// only after a moment, and redraws a few times per second; Clear() makes room for a message.
#ifndef PELVAR_TOOLS_BATCHPROGRESS_H
#define PELVAR_TOOLS_BATCHPROGRESS_H

#include <chrono>

namespace pelvar_tool {

class BatchProgress {
public:
    explicit BatchProgress(bool isWanted);
    ~BatchProgress();

    // `filesDone` finished (any status) of `files`; `runningShare` the finished share of the
    // files in progress, in files; `audioSeconds` of audio processed so far.
    void Update(int filesDone, int files, double runningShare, double audioSeconds);
    void Clear();
    bool IsShown() const { return isShown; }

private:
    using Clock = std::chrono::steady_clock;
    bool isEnabled;
    bool isShown = false;
    Clock::time_point start;
    Clock::time_point lastDraw;
};

}  // namespace pelvar_tool

#endif
