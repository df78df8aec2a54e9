// The denoise command: reads IN, runs every channel group through its engine, writes OUT (and
// the spectrogram picture) atomically.
#ifndef PELVAR_TOOLS_DENOISE_H
#define PELVAR_TOOLS_DENOISE_H

#include "FileJob.h"

namespace pelvar_tool {

// Throws ToolError on any failure; OUT and the picture then do not exist (or keep their old
// contents if they existed).
void RunDenoise(const FileJob& options);

}  // namespace pelvar_tool

#endif
