/*
 * Draws a one-line bar that a carriage return lets the next one overwrite. Update can be called
 * often, since it returns early until enough time has passed. isShown records whether a bar is on
 * the screen, so that Finish, which the destructor also calls, erases it once and writes nothing
 * if none was drawn.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace pelvar_tool {

namespace {
constexpr double kShowAfterSeconds = 0.5;  // shorter jobs finish before a bar would help
constexpr double kRedrawSeconds = 0.1;
constexpr int kBarWidth = 40;
}  // namespace

Progress::Progress(bool isWanted)
    : isEnabled(isWanted && isatty(STDERR_FILENO)), start(Clock::now()), lastDraw(start) {}

Progress::~Progress() {
    Finish();
}

void Progress::Update(double fraction) {
    if (!isEnabled) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed < kShowAfterSeconds) return;
    if (isShown && std::chrono::duration<double>(now - lastDraw).count() < kRedrawSeconds) return;
    fraction = std::min(std::max(fraction, 0.0), 1.0);
    // Rounds down: 0.5 fills 20 of the 40 cells, and the last fills only at 1.0.
    const int filled = static_cast<int>(fraction * kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\rdenoising [%s] %3d%%", bar, static_cast<int>(fraction * 100.0));
    std::fflush(stderr);
    isShown = true;
    lastDraw = now;
}

void Progress::Finish() {
    if (!isShown) return;
    // Blanks 60 columns, enough to cover the 57 that Update writes.
    std::fprintf(stderr, "\r%*s\r", kBarWidth + 20, "");
    std::fflush(stderr);
    isShown = false;
}

}  // namespace pelvar_tool
