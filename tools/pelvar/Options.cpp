/*
 * Turns the argument vector into a Command, with the table kOptions behind both the parser and the
 * help text. ParseCommandLine looks for the help option first, then reads the verb, then walks the
 * remaining arguments. FindOption maps a spelling to its table entry, and the entry's setter
 * checks the value and stores it in the DenoiseOptions being filled. Setters run in command-line
 * order and overwrite, so the last of a repeated option wins. Errors leave as UsageError, so a
 * denoise Command is returned only after its options and file count have passed.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ToolError.h"

namespace pelvar_tool {

namespace {

// The whole text must be one finite number: "0.5x" fails because end stops at the x, and "nan" and
// "inf", which strtod accepts, fail the isfinite test. The result is written only on success.
bool ParseFloat(const std::string& text, float* value) {
    if (text.empty()) return false;
    // strtod leaves errno alone when it succeeds, so an old error left there would make good text
    // fail.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
    *value = static_cast<float>(parsed);
    return true;
}

// Works like ParseFloat, in base 10 only: "010" is 10, and "0x10" fails at the x. A number too
// large for long is caught through errno.
bool ParseInt(const std::string& text, long* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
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

void SetStrength(const std::string& value, DenoiseOptions& options) {
    float strength = 0.0f;
    // Both ends of the range are allowed. NaN would pass both comparisons, but ParseFloat has
    // already refused it.
    if (!ParseFloat(value, &strength) || strength < 0.0f || strength > 1.0f)
        throw UsageError("--strength must be a number from 0 to 1, not " + Quoted(value));
    options.strength = strength;
}

void SetMode(const std::string& value, DenoiseOptions& options) {
    long mode = -1;
    // The modes are a list of single choices, not bits to combine: 3 is refused although 1 and 2
    // are valid.
    if (!ParseInt(value, &mode) || (mode != 0 && mode != 1 && mode != 2 && mode != 4 && mode != 8))
        throw UsageError("--mode must be 0, 1, 2, 4 or 8, not " + Quoted(value));
    options.mode = static_cast<int32_t>(mode);
}

void SetSchedule(const std::string& value, DenoiseOptions& options) {
    // An empty path means "no schedule" in DenoiseOptions, so without this check "--schedule="
    // would be silently ignored.
    if (value.empty()) throw UsageError("--schedule needs a file name");
    options.schedulePath = value;
}

void SetBlock(const std::string& value, DenoiseOptions& options) {
    long block = 0;
    // The range is checked on the long, before narrowing: with a 64-bit long, 4294967297 cast to
    // int32_t first would pass as 1.
    if (!ParseInt(value, &block) || block < 1 || block > kMaxBlockPairs)
        throw UsageError("--block must be a whole number from 1 to " +
                         std::to_string(kMaxBlockPairs) + ", not " + Quoted(value));
    options.blockPairs = static_cast<int32_t>(block);
}

void SetSpectrogram(const std::string& value, DenoiseOptions& options) {
    if (value.empty()) throw UsageError("--spectrogram needs a file name");
    options.spectrogramPath = value;
}

// Flags take the unused value so that every setter fits the one function pointer type in the
// table.
void SetAllowTruncated(const std::string&, DenoiseOptions& options) {
    options.allowsTruncated = true;
}

void SetQuiet(const std::string&, DenoiseOptions& options) {
    options.isQuiet = true;
}

// Every option of the tool, once: its spellings, the name of its value (null for a flag), its
// help text (lines of at most 58 characters), and what it sets. --help and --version are
// commands of their own, listed for the help text; they set nothing.
struct OptionEntry {
    const char* name;
    const char* shortName;  // null when there is none
    const char* valueName;  // null for a flag
    const char* help;
    void (*apply)(const std::string& value, DenoiseOptions& options);
};

// The help text spells the bound in digits, so changing the constant alone stops the build here as
// a reminder to change the text.
static_assert(kMaxBlockPairs == 1048576, "--block's help text states the range");

const OptionEntry kOptions[] = {
    {"--strength", nullptr, "S",
     "amount of noise reduction, 0 (none) to 1 (most); default 0.5.\n"
     "With --schedule it shifts the schedule: 0.5 leaves it as written,\n"
     "0.6 raises every level by 0.1 (the result is kept within 0.001..1).",
     SetStrength},
    {"--mode", nullptr, "M",
     "0 standard (default); 1 standard plus a cut of low rumble;\n"
     "2 standard plus a noise profile captured from quiet passages;\n"
     "4 plain: latest noise estimate only, no smoothing across bands;\n"
     "8 tracked: a noise level tracked per band, for coloured noise\n"
     "(fans, hum, rumble, rooms).",
     SetMode},
    {"--schedule", nullptr, "FILE", "let the strength follow a time schedule (format below).",
     SetSchedule},
    {"--block", nullptr, "N",
     "sample frames per engine call, 1..1048576; default 4096.\n"
     "The result does not depend on it.",
     SetBlock},
    {"--spectrogram", nullptr, "PNG",
     "also write a picture of the input's and the output's spectrograms.", SetSpectrogram},
    {"--allow-truncated", nullptr, nullptr,
     "write what decodes from an input that is shorter than its header\n"
     "says (a cut-off download or recording); without it that is an error.",
     SetAllowTruncated},
    {"--quiet", "-q", nullptr, "no progress bar (it is only shown on a terminal anyway).",
     SetQuiet},
    {"--help", "-h", nullptr, "show this text.", nullptr},
    {"--version", nullptr, nullptr, "show the version.", nullptr},
};

constexpr size_t kHelpColumn = 20;  // where the option descriptions start

const char kHelpHead[] =
    "Usage: pelvar denoise IN OUT [options]\n"
    "       pelvar --help | --version\n"
    "\n"
    "Reduces the noise in the audio file IN and writes the result to OUT.\n"
    "\n"
    "Options:\n";

const char kHelpTail[] =
    "\n"
    "Files: whatever libsndfile reads (WAV, FLAC, Ogg Vorbis/Opus, MP3, AIFF, CAF, W64, AU...).\n"
    "OUT's format follows its extension, else the input's; its sample format (16/24/32-bit\n"
    "integer, float) follows the input's where the format allows. OUT has the input's rate,\n"
    "channels and exact length, and is time-aligned with it: the engine's delay is removed.\n"
    "The engine works on 16-bit samples: input of any other sample format is converted to\n"
    "16 bits with rounding on the way in; float samples that are not numbers become 0, and\n"
    "those beyond full scale are clipped (the tool says how many). 44100 and 48000 Hz go\n"
    "straight through; any other rate is resampled to 48000 Hz (high quality) and back. Mono\n"
    "goes through both channels of one engine and comes back mono; more than two channels are\n"
    "processed in pairs (1+2, 3+4, ...), an odd last channel as mono. OUT is written to a\n"
    "temporary file beside it and renamed when complete, so a failed run never leaves a\n"
    "partial OUT. OUT and the picture must be regular files (or new names), and neither may\n"
    "be IN or each other; a replaced file keeps its permissions.\n"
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

// Lays out each option as a head padded to kHelpColumn, followed by its help lines, with the later
// lines indented to the same column.
std::string MakeHelp() {
    std::string help = kHelpHead;
    for (const OptionEntry& option : kOptions) {
        std::string head = std::string("  ") + option.name;
        if (option.shortName) head += std::string(", ") + option.shortName;
        if (option.valueName) head += std::string(" ") + option.valueName;
        head += " ";
        // "  --mode M " has 11 characters and is padded to 20; "  --allow-truncated " has exactly
        // 20. A longer head would keep its one trailing space and push only its first line to the
        // right.
        if (head.size() < kHelpColumn) head.resize(kHelpColumn, ' ');
        help += head;
        for (const char* line = option.help; *line;) {
            const char* end = std::strchr(line, '\n');
            const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
            if (line != option.help) help += std::string(kHelpColumn, ' ');
            help.append(line, length);
            help += '\n';
            // Steps over the newline only if there was one; after the last line this lands on the
            // terminator, which ends the loop.
            line += length + (end ? 1 : 0);
        }
    }
    return help + kHelpTail;
}

// Matches a full spelling, long or short; an abbreviation such as "--str" is not found. The result
// points into the static table, so it stays valid.
const OptionEntry* FindOption(const std::string& name) {
    for (const OptionEntry& option : kOptions)
        if (name == option.name || (option.shortName && name == option.shortName)) return &option;
    return nullptr;
}

// A null setter marks --help and --version. They are found in the table like the rest, so the
// option loop must turn them away before it calls apply.
bool IsCommandOption(const OptionEntry* option) {
    return option && !option->apply;
}

}  // namespace

const char* HelpText() {
    // Built on the first call and kept until the program exits, which keeps the returned pointer
    // valid.
    static const std::string help = MakeHelp();
    return help.c_str();
}

Command ParseCommandLine(int argc, const char* const* argv) {
    Command command;
    // Must come before argv[1] is read as the verb.
    if (argc < 2) throw UsageError(WithHint("missing command"));

    // --help wins wherever it appears, so that "pelvar denoise --help" helps.
    for (int i = 1; i < argc; ++i) {
        // After "--" an argument that reads "--help" is a file name, so the search stops there.
        if (std::strcmp(argv[i], "--") == 0) break;
        const OptionEntry* option = FindOption(argv[i]);
        // The entry's name is the long spelling, so "-h" is recognised here too. The search does
        // not tell options from their values: "--schedule --help" also shows the help.
        if (option && option->name == std::string("--help")) {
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
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as file names. File names may stand before,
        // between or after the options; after "--" everything is one.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name value" or "--name=value" for options with a value.
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        // Split at the first '=', so "--schedule=a=b.txt" has the value "a=b.txt". Short options
        // are not split: "-q=1" is looked up whole and is unknown.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const OptionEntry* option = FindOption(name);
        if (!option || IsCommandOption(option))
            throw UsageError(WithHint("unknown option " + Quoted(name)));
        if (!option->valueName) {
            if (hasValue) throw UsageError(WithHint(name + " takes no value"));
        } else if (!hasValue) {
            if (i + 1 >= argc) throw UsageError(WithHint(name + " needs a value"));
            // Takes the next argument whatever it looks like, so "--strength -1" reaches
            // SetStrength and fails there on the range. Advancing i keeps the value from being
            // read again as a file or an option.
            value = argv[++i];
        }
        option->apply(value, options);
    }
    // Counted after the loop, so a bad option is reported before a wrong number of files. files[2]
    // is the first one too many.
    if (files.size() < 2) throw UsageError(WithHint("denoise needs an input and an output file"));
    if (files.size() > 2) throw UsageError(WithHint("unexpected argument " + Quoted(files[2])));
    options.inputPath = files[0];
    options.outputPath = files[1];
    return command;
}

}  // namespace pelvar_tool
