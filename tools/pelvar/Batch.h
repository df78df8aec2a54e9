// `pelvar denoise IN... -o DIR`: every audio file of the inputs, on --jobs threads, one engine
// chain per file, each output exactly what `pelvar denoise IN OUT` gives for its file.
#ifndef PELVAR_TOOLS_BATCH_H
#define PELVAR_TOOLS_BATCH_H

#include "Options.h"

namespace pelvar_tool {

// Returns 0 when every file was denoised or skipped, 1 when any failed. Throws ToolError
// (usage) before anything runs for colliding outputs, outputs that are inputs, a bad --format
// or --report name. Stopped by a signal, it writes the report for the finished files and ends
// the process by that signal.
int RunBatch(const DenoiseOptions& options);

}  // namespace pelvar_tool

#endif
