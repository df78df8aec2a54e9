// A progress bar on stderr, for jobs long enough to notice: it appears only when stderr is a
// terminal, only once the job has run for a moment, and redraws a few times per second.
#ifndef PELVAR_TOOLS_PROGRESS_H
#define PELVAR_TOOLS_PROGRESS_H

#include <chrono>

namespace pelvar_tool {

class Progress {
public:
    explicit Progress(bool isWanted);
    ~Progress();

    void Update(double fraction);  // 0..1
    void Finish();                 // clears the bar

private:
    using Clock = std::chrono::steady_clock;
    bool isEnabled;
    bool isShown = false;
    Clock::time_point start;
    Clock::time_point lastDraw;
};

}  // namespace pelvar_tool

#endif
