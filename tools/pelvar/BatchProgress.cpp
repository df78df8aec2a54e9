/*
 * Keeps one self-overwriting status line on stderr. Update() checks a steady clock to decide
 * whether to draw at all and when to redraw, and Clear() blanks what was drawn. The two share
 * isShown, so clearing before anything was drawn writes nothing.
 */
#include "BatchProgress.h"

#include <unistd.h>

#include <cstdio>

namespace pelvar_tool {

namespace {
constexpr double kShowAfterSeconds = 0.5;
constexpr double kRedrawSeconds = 0.25;
constexpr int kLineWidth = 78;

void FormatDuration(double seconds, char* text, size_t size) {
    const long whole = static_cast<long>(seconds + 0.5);
    if (whole >= 3600)
        std::snprintf(text, size, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, size, "%ld:%02ld", whole / 60, whole % 60);
}
}  // namespace

BatchProgress::BatchProgress(bool isWanted)
    : isEnabled(isWanted && isatty(STDERR_FILENO)), start(Clock::now()), lastDraw(start) {}

BatchProgress::~BatchProgress() {
    Clear();
}

void BatchProgress::Update(int filesDone, int files, double runningShare, double audioSeconds) {
    if (!isEnabled) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed < kShowAfterSeconds) return;
    // With isShown false, at first or after Clear(), the line is drawn without waiting for the
    // interval.
    if (isShown && std::chrono::duration<double>(now - lastDraw).count() < kRedrawSeconds) return;
    const double done = filesDone + runningShare;
    char left[32] = "?";
    // Assumes the average pace so far holds: 10 s for 2.5 of 10 files gives 10 * 7.5 / 2.5 = 30 s.
    // With nothing done the "?" stays, which avoids a division by zero.
    if (done > 0.0) FormatDuration(elapsed * (files - done) / done, left, sizeof(left));
    std::fprintf(stderr, "\r%-*s", kLineWidth, "");
    std::fprintf(stderr, "\rdenoising: %d of %d files, %.2f h of audio, %.0fx real time, %s left",
                 filesDone, files, audioSeconds / 3600.0, audioSeconds / elapsed, left);
    std::fflush(stderr);
    isShown = true;
    lastDraw = now;
}

void BatchProgress::Clear() {
    if (!isShown) return;
    std::fprintf(stderr, "\r%-*s\r", kLineWidth, "");
    std::fflush(stderr);
    isShown = false;
}

}  // namespace pelvar_tool
