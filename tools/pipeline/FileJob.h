// One file to denoise and how: what the C entry point hands to RunDenoise().
#ifndef PELVAR_TOOLS_FILEJOB_H
#define PELVAR_TOOLS_FILEJOB_H

#include <cstdint>
#include <string>

#include "JobControl.h"

namespace pelvar_tool {

struct FileJob {
    std::string inputPath;
    std::string outputPath;
    float strength = 0.5f;
    int32_t mode = 0;
    std::string schedulePath;  // empty: constant strength
    int32_t blockPairs = 4096;
    std::string spectrogramPath;   // empty: no picture
    bool allowsTruncated = false;  // write what decodes from an input cut short
    JobHooks hooks;
};

}  // namespace pelvar_tool

#endif
