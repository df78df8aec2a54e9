// Command-line parsing for the pelvar tool. Parsing never touches the file system: every check
// here is about the command line itself, and every failure is a usage error (exit status 2).
// The options are described once, in a table that both the parser and the help text read.
#ifndef PELVAR_TOOLS_OPTIONS_H
#define PELVAR_TOOLS_OPTIONS_H

#include <cstdint>
#include <string>

namespace pelvar_tool {

constexpr float kDefaultStrength = 0.5f;
constexpr int32_t kDefaultMode = 0;
// Pairs handed to the engine per call. Any size gives the same result; larger blocks mean fewer
// calls. The upper bound keeps the engine's rings (two blocks plus half a second) modest.
constexpr int32_t kDefaultBlockPairs = 4096;
constexpr int32_t kMaxBlockPairs = 1 << 20;

struct DenoiseOptions {
    std::string inputPath;
    std::string outputPath;
    float strength = kDefaultStrength;
    int32_t mode = kDefaultMode;
    std::string schedulePath;  // empty: constant strength
    int32_t blockPairs = kDefaultBlockPairs;
    std::string spectrogramPath;  // empty: no picture
    bool isQuiet = false;
    bool allowsTruncated = false;  // write what decodes from an input cut short
};

enum class CommandKind { kHelp, kVersion, kDenoise };

struct Command {
    CommandKind kind = CommandKind::kHelp;
    DenoiseOptions denoise;
};

// Throws ToolError (usage) for an unknown command or option, a missing or malformed value, a
// strength outside 0..1, a mode other than 0, 1, 2 or 4, or a wrong number of file names.
Command ParseCommandLine(int argc, const char* const* argv);

const char* HelpText();

}  // namespace pelvar_tool

#endif
