// Ctrl-C, SIGTERM and SIGHUP during a batch: the first one raises a flag that every running job
// checks after each block, so that jobs unwind (their temporary files with them), finished
// outputs stay and the report is still written; a second one ends the process at once.
#ifndef PELVAR_TOOLS_STOPSIGNALS_H
#define PELVAR_TOOLS_STOPSIGNALS_H

#include <cstdint>

namespace pelvar_tool {

// Installs the handlers; returns the flag they raise.
const volatile int32_t* CatchStopSignals();

// The signal that raised the flag, 0 if none.
int StopSignal();

// Lets the signal that stopped the batch end the process as it would have (the shell and
// whatever started the tool see the usual status).
[[noreturn]] void EndByStopSignal();

}  // namespace pelvar_tool

#endif
