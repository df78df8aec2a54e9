/*
 * Records the first stop signal in a flag that can be polled, and later lets the process die by
 * that same signal.
 */
#include "StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace pelvar_tool {

namespace {

static_assert(sizeof(sig_atomic_t) == sizeof(int32_t), "the jobs read the flag as int32_t");

volatile int32_t stopFlag = 0;
volatile sig_atomic_t stopSignal = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Restricted to plain stores and signal(), which a handler may use at any moment.
extern "C" void RaiseStopFlag(int signalNumber) {
    stopFlag = 1;
    stopSignal = signalNumber;
    // The next one is not caught: a user who presses Ctrl-C twice means it.
    signal(signalNumber, SIG_DFL);
}

}  // namespace

const volatile int32_t* CatchStopSignals() {
    for (int signalNumber : kStopSignals) {
        struct sigaction action {};
        action.sa_handler = RaiseStopFlag;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
    return &stopFlag;
}

int StopSignal() {
    return stopSignal;
}

void EndByStopSignal() {
    const int signalNumber = stopSignal ? stopSignal : SIGTERM;
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    // Reached only if raise() returns, for instance because the signal is blocked; 128 plus the
    // number is the shell's convention, 143 for SIGTERM.
    _exit(128 + signalNumber);
}

}  // namespace pelvar_tool
