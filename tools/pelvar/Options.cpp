#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ToolError.h"

namespace pelvar_tool {

namespace {

const char kHelp[] =
    "Usage: pelvar denoise IN OUT [options]\n"
    "       pelvar denoise IN... -o DIR [options] [batch options]\n"
    "       pelvar --help | --version\n"
    "\n"
    "Reduces the noise in the audio file IN and writes the result to OUT.\n"
    "\n"
    "Options:\n"
    "  --strength S      amount of noise reduction, 0 (none) to 1 (most); default 0.5.\n"
    "                    With --schedule it shifts the schedule: 0.5 leaves it as written,\n"
    "                    0.6 raises every level by 0.1 (the result is kept within 0.001..1).\n"
    "  --mode M          0 standard (default); 1 standard plus a cut of low rumble;\n"
    "                    2 standard plus a noise profile captured from quiet passages;\n"
    "                    4 plain: latest noise estimate only, no smoothing across bands.\n"
    "  --schedule FILE   let the strength follow a time schedule (format below).\n"
    "  --block N         sample frames per engine call, 1..1048576; default 4096.\n"
    "                    The result does not depend on it.\n"
    "  --spectrogram PNG also write a picture of the input's and the output's spectrograms.\n"
    "  --quiet, -q       no progress bar (it is only shown on a terminal anyway).\n"
    "  --help, -h        show this text.\n"
    "  --version         show the version.\n"
    "\n"
    "Batch options (with -o): each IN is a file or a folder, searched recursively for audio\n"
    "files; outputs go under DIR with the same relative path (a file's is its name).\n"
    "  -o, --output-dir DIR  write every output under DIR.\n"
    "  --jobs N          files processed at once, 1..4096; default: the cores available.\n"
    "  --format EXT      every output takes the format of extension EXT (e.g. flac).\n"
    "  --skip-existing   leave outputs that already exist alone (resumes a stopped batch).\n"
    "  --report FILE     one row per input (.csv or .json): input, output, status, message,\n"
    "                    duration, rate, channels, processing seconds.\n"
    "\n"
    "Files: whatever libsndfile reads (WAV, FLAC, Ogg Vorbis/Opus, MP3, AIFF, CAF, W64, AU...).\n"
    "OUT's format follows its extension, else the input's; its sample format (16/24/32-bit\n"
    "integer, float) follows the input's where the format allows. OUT has the input's rate,\n"
    "channels and exact length, and is time-aligned with it: the engine's delay is removed.\n"
    "The engine works on 16-bit samples: input of any other sample format is converted to\n"
    "16 bits with rounding on the way in. 44100 and 48000 Hz go straight through; any other\n"
    "rate is resampled to 48000 Hz (high quality) and back. Mono goes through both channels of\n"
    "one engine and comes back mono; more than two channels are processed in pairs (1+2, 3+4,\n"
    "...), an odd last channel as mono. OUT is written to a temporary file beside it and\n"
    "renamed when complete, so a failed run never leaves a partial OUT.\n"
    "\n"
    "Schedule file: one segment per line, four numbers separated by blanks:\n"
    "    begin end length level\n"
    "begin and end are whole seconds, length is the segment duration in whole seconds (the\n"
    "first line's length applies to all: segment k is used from k*length to (k+1)*length, so\n"
    "write the segments in time order),\n"
    "level is 0..1, reached at the segment's centre (begin+end)/2; between centres the level\n"
    "follows a straight line, before the first centre and after the last it holds. '#' starts\n"
    "a comment; blank lines are ignored. Example, strength rising over the first 20 s:\n"
    "    # begin end length level\n"
    "    0  10 10 0.2\n"
    "    10 20 10 0.6\n"
    "\n"
    "Exit status: 0 success, 1 file or format problem, 2 bad usage (options, schedule file).\n";

bool ParseFloat(const char* text, float* value) {
    if (*text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
    *value = static_cast<float>(parsed);
    return true;
}

bool ParseInt(const char* text, long* value) {
    if (*text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0) return false;
    *value = parsed;
    return true;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string WithHint(const std::string& message) {
    return message + " (try 'pelvar --help')";
}

// The batch form: every file name is an input.
Command WithBatch(Command command, const std::vector<std::string>& files) {
    DenoiseOptions& options = command.denoise;
    if (files.empty()) throw UsageError(WithHint("denoise -o DIR needs at least one input"));
    if (!options.spectrogramPath.empty())
        throw UsageError(WithHint("--spectrogram takes one file: not with -o"));
    options.inputPaths = files;
    return command;
}

}  // namespace

const char* HelpText() {
    return kHelp;
}

Command ParseCommandLine(int argc, const char* const* argv) {
    Command command;
    if (argc < 2) throw UsageError(WithHint("missing command"));

    // --help wins wherever it appears, so that "pelvar denoise --help" helps.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            command.kind = CommandKind::kHelp;
            return command;
        }
    }
    const std::string verb = argv[1];
    if (verb == "--version") {
        if (argc > 2) throw UsageError(WithHint("--version takes no arguments"));
        command.kind = CommandKind::kVersion;
        return command;
    }
    if (verb != "denoise") {
        if (!verb.empty() && verb[0] == '-')
            throw UsageError(WithHint("unknown option " + Quoted(verb)));
        throw UsageError(WithHint("unknown command " + Quoted(verb)));
    }

    command.kind = CommandKind::kDenoise;
    DenoiseOptions& options = command.denoise;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--quiet" || arg == "-q") {
            options.isQuiet = true;
            continue;
        }
        if (arg == "--skip-existing") {
            options.isSkippingExisting = true;
            continue;
        }
        // Options with a value: "--name value" or "--name=value".
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        if (name != "--strength" && name != "--mode" && name != "--schedule" && name != "--block" &&
            name != "--spectrogram" && name != "-o" && name != "--output-dir" && name != "--jobs" &&
            name != "--format" && name != "--report")
            throw UsageError(WithHint("unknown option " + Quoted(name)));
        if (!hasValue) {
            if (i + 1 >= argc) throw UsageError(WithHint(name + " needs a value"));
            value = argv[++i];
        }
        if (name == "--strength") {
            float strength = 0.0f;
            if (!ParseFloat(value.c_str(), &strength) || strength < 0.0f || strength > 1.0f)
                throw UsageError("--strength must be a number from 0 to 1, not " + Quoted(value));
            options.strength = strength;
        } else if (name == "--mode") {
            long mode = -1;
            if (!ParseInt(value.c_str(), &mode) ||
                (mode != 0 && mode != 1 && mode != 2 && mode != 4))
                throw UsageError("--mode must be 0, 1, 2 or 4, not " + Quoted(value));
            options.mode = static_cast<int32_t>(mode);
        } else if (name == "--block") {
            long block = 0;
            if (!ParseInt(value.c_str(), &block) || block < 1 || block > kMaxBlockPairs)
                throw UsageError("--block must be a whole number from 1 to " +
                                 std::to_string(kMaxBlockPairs) + ", not " + Quoted(value));
            options.blockPairs = static_cast<int32_t>(block);
        } else if (name == "--jobs") {
            long jobs = 0;
            if (!ParseInt(value.c_str(), &jobs) || jobs < 1 || jobs > kMaxJobs)
                throw UsageError("--jobs must be a whole number from 1 to " +
                                 std::to_string(kMaxJobs) + ", not " + Quoted(value));
            options.jobs = static_cast<int32_t>(jobs);
        } else if (value.empty()) {
            throw UsageError(name + " needs a file name");
        } else if (name == "--schedule") {
            options.schedulePath = value;
        } else if (name == "-o" || name == "--output-dir") {
            options.outputDir = value;
        } else if (name == "--format") {
            options.format = value;
        } else if (name == "--report") {
            options.reportPath = value;
        } else {
            options.spectrogramPath = value;
        }
    }
    if (!options.outputDir.empty()) return WithBatch(command, files);
    if (options.jobs || !options.format.empty() || options.isSkippingExisting ||
        !options.reportPath.empty())
        throw UsageError(WithHint("--jobs, --format, --skip-existing and --report need -o DIR"));
    if (files.size() < 2) throw UsageError(WithHint("denoise needs an input and an output file"));
    if (files.size() > 2) throw UsageError(WithHint("unexpected argument " + Quoted(files[2])));
    options.inputPath = files[0];
    options.outputPath = files[1];
    return command;
}

}  // namespace pelvar_tool
