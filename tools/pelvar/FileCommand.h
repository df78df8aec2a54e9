// The denoise command on top of the file pipeline's C entry point: one file (`denoise IN OUT`)
// or a batch (`denoise IN... -o DIR`).
#ifndef PELVAR_TOOLS_FILECOMMAND_H
#define PELVAR_TOOLS_FILECOMMAND_H

#include "Options.h"
#include "pelvar/pelvar_files.h"

namespace pelvar_tool {

// Returns the exit status; throws ToolError for a failure of the single-file form and for a
// batch that cannot start.
int RunDenoiseCommand(const DenoiseOptions& options);

// The pipeline's options for the command line's settings.
pelvar_files_options PipelineOptions(const DenoiseOptions& options);

// Throws the ToolError matching a pipeline status other than PELVAR_FILES_OK.
void ThrowForStatus(int32_t status, const char* message);

}  // namespace pelvar_tool

#endif
