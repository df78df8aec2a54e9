// The tool given what a careless or hostile user gives it: outputs that name the input or each
// other, files that are not regular, inputs cut short, floats that are not numbers, absurd
// rates, huge schedule files, text that would steer the terminal. Each row of a table names
// what it sets up and what the tool must do: refuse with the documented status and one line,
// leave the input and everything else as it was, or go on and say once what it repaired.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <limits>

#include "ToolHarness.h"

namespace {

using namespace pelvar_tool_test;

std::string Bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool MakeSocket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.string().size() >= sizeof(address.sun_path)) return false;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    const bool isMade = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return isMade;
}

class ToolBadInput : public PelvarTool {
protected:
    void SetUp() override {
        PelvarTool::SetUp();
        WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                   MakeSignal(48000, 2, 0.2).samples);
        inputBytes = Bytes(File("in.wav"));
    }
    std::string In() const { return File("in.wav").string(); }
    std::string inputBytes;
};

// A refusal: how the folder is prepared (false: this machine cannot, the row is skipped), the
// arguments, and the status and words expected. Nothing may change in the folder.
struct RefusalCase {
    const char* name;
    std::function<bool(const fs::path& work)> prepare;
    std::vector<std::string> args;  // relative to the work folder
    int status;
    std::string message;
};

// A 16-bit PCM WAV written byte by byte, for rates libsndfile reads but will not write.
void WriteRawWav(const fs::path& path, uint32_t rateHz, int channels, int frames) {
    const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 2);
    std::string header = "RIFF....WAVEfmt ....";
    const auto put = [&](uint32_t value, int width) {
        for (int i = 0; i < width; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    header.replace(4, 4, std::string(4, '\0'));
    header.replace(16, 4, std::string("\x10\0\0\0", 4));
    put(1, 2);  // PCM
    put(static_cast<uint32_t>(channels), 2);
    put(rateHz, 4);
    put(rateHz * static_cast<uint32_t>(channels) * 2, 4);
    put(static_cast<uint32_t>(channels) * 2, 2);
    put(16, 2);
    header += "data";
    put(dataBytes, 4);
    std::string bytes = header;
    for (int i = 0; i < frames * channels; ++i) bytes += std::string("\xE8\x03", 2);  // 1000
    const uint32_t riffBytes = static_cast<uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((riffBytes >> (8 * i)) & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Nothing(const fs::path&) {
    return true;
}

TEST_F(ToolBadInput, RefusalsWriteNothingAndKeepTheInput) {
    const RefusalCase cases[] = {
        {"output is the input", Nothing, {"in.wav", "in.wav"}, 1, "are the same file"},
        {"output is the input by another spelling",
         Nothing,
         {"in.wav", "./in.wav"},
         1,
         "are the same file"},
        {"output is a symbolic link to the input",
         [](const fs::path& w) { return symlink("in.wav", (w / "link.wav").c_str()) == 0; },
         {"in.wav", "link.wav"},
         1,
         "are the same file"},
        {"input is a symbolic link to the output",
         [](const fs::path& w) { return symlink("in.wav", (w / "link.wav").c_str()) == 0; },
         {"link.wav", "in.wav"},
         1,
         "are the same file"},
        {"output is a hard link to the input",
         [](const fs::path& w) {
             return link((w / "in.wav").c_str(), (w / "hard.wav").c_str()) == 0;
         },
         {"in.wav", "hard.wav"},
         1,
         "are the same file"},
        {"picture is the input",
         Nothing,
         {"in.wav", "out.wav", "--spectrogram", "in.wav"},
         1,
         "are the same file"},
        {"picture and output are one new file",
         Nothing,
         {"in.wav", "out.wav", "--spectrogram", "./out.wav"},
         1,
         "are the same file"},
        {"output is the schedule",
         [](const fs::path& w) {
             std::ofstream(w / "s.txt") << "0 1 1 0.5\n";
             return true;
         },
         {"in.wav", "s.txt", "--schedule", "s.txt"},
         1,
         "are the same file"},
        {"output is a FIFO",
         [](const fs::path& w) { return mkfifo((w / "fifo").c_str(), 0644) == 0; },
         {"in.wav", "fifo"},
         1,
         "it is a FIFO"},
        {"output is a socket",
         [](const fs::path& w) { return MakeSocket(w / "sock"); },
         {"in.wav", "sock"},
         1,
         "it is a socket"},
        {"output is a character device (root only)",
         [](const fs::path& w) {
             return mknod((w / "null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
         },
         {"in.wav", "null"},
         1,
         "it is a character device"},
        {"picture is a FIFO",
         [](const fs::path& w) { return mkfifo((w / "fifo").c_str(), 0644) == 0; },
         {"in.wav", "out.wav", "--spectrogram", "fifo"},
         1,
         "it is a FIFO"},
        {"output is a link that leads nowhere",
         [](const fs::path& w) { return symlink("missing/x.wav", (w / "link.wav").c_str()) == 0; },
         {"in.wav", "link.wav"},
         1,
         "leads nowhere"},
        {"schedule is endless",
         Nothing,
         {"in.wav", "out.wav", "--schedule", "/dev/zero"},
         2,
         "larger than 32 MiB"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.prepare(work)) {
            std::printf("skipped (cannot be set up here): %s\n", c.name);
            continue;
        }
        const std::vector<std::string> before = Listing();
        std::vector<std::string> args = {"denoise"};
        for (const std::string& arg : c.args)
            args.push_back(arg[0] == '/' || arg[0] == '-' ? arg : File(arg).string());
        const RunResult run = Run(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(Listing(), before);
        EXPECT_EQ(Bytes(File("in.wav")), inputBytes);
        for (const std::string& name : before)
            if (name != "in.wav") fs::remove(File(name));
    }
}

TEST_F(ToolBadInput, ReplacedOutputKeepsPermissionsAndOwner) {
    std::ofstream(File("out.wav")) << "old";
    ASSERT_EQ(chmod(File("out.wav").c_str(), 0640), 0);
    const bool isRoot = geteuid() == 0;
    const uid_t owner = 65534;  // nobody: only root may give a file away
    if (isRoot) {
        ASSERT_EQ(chown(File("out.wav").c_str(), owner, 65534), 0);
    }
    ASSERT_EQ(Run({"denoise", In(), File("out.wav").string()}).status, 0);
    struct stat status {};
    ASSERT_EQ(stat(File("out.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (isRoot) {
        EXPECT_EQ(status.st_uid, owner);
    }
    EXPECT_NE(Bytes(File("out.wav")), "old");
}

TEST_F(ToolBadInput, OutputThroughALinkReplacesItsTargetAndKeepsTheLink) {
    std::ofstream(File("target.wav")) << "old";
    ASSERT_EQ(symlink("target.wav", File("link.wav").c_str()), 0);
    ASSERT_EQ(Run({"denoise", In(), File("link.wav").string()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(File("link.wav")));
    EXPECT_EQ(ReadAudio(File("target.wav")).info.frames, ReadAudio(File("in.wav")).info.frames);
}

TEST_F(ToolBadInput, LongestLegalNamesWork) {
    const long nameMax = pathconf(work.c_str(), _PC_NAME_MAX);
    for (long length : {nameMax - 8, nameMax}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(static_cast<size_t>(length) - 4, 'n') + ".wav";
        const RunResult run = Run({"denoise", In(), File(name).string()});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", name}));
        fs::remove(File(name));
    }
}

TEST_F(ToolBadInput, FileSizeLimitIsACleanError) {
    // 16 blocks (8 KB in the POSIX shell's 512-byte units, 16 KB in bash's): less than the
    // audio (38 KB); then enough for the audio of a short mono file (2 KB) but not the
    // picture (18 KB).
    const RunResult audio = Run({"denoise", In(), File("out.wav").string()}, "ulimit -f 16;");
    EXPECT_EQ(audio.status, 1);
    EXPECT_EQ(audio.errors,
              "pelvar: cannot write '" + File("out.wav").string() + "': File too large\n");
    WriteAudio(File("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
               MakeSignal(48000, 1, 0.02).samples);
    const RunResult picture = Run({"denoise", File("short.wav").string(), File("out.wav").string(),
                                   "--spectrogram", File("s.png").string()},
                                  "ulimit -f 16;");
    EXPECT_EQ(picture.status, 1);
    EXPECT_EQ(picture.errors,
              "pelvar: cannot write '" + File("s.png").string() + "': File too large\n");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", "short.wav"}));
}

// A file cut in half after its header, in every format whose header states the length.
struct TruncationCase {
    const char* name;
    const char* file;
    int format;
};
const TruncationCase kTruncations[] = {
    {"WAV", "t.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"WAV float", "t.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"WAVEX", "t.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
    {"W64", "t.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    {"RF64", "t.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    {"AIFF", "t.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"AIFF-C float", "t.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"AU", "t.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    {"CAF", "t.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    {"FLAC", "t.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
};

TEST_F(ToolBadInput, TruncatedInputIsAnErrorUnlessAllowed) {
    for (const TruncationCase& c : kTruncations) {
        SCOPED_TRACE(c.name);
        WriteAudio(File(c.file), c.format, 48000, 2, MakeSignal(48000, 2, 1.0).samples);
        const RunResult whole = Run({"denoise", File(c.file).string(), File("out.wav").string()});
        EXPECT_EQ(whole.status, 0) << whole.errors;
        EXPECT_EQ(whole.errors, "");
        fs::resize_file(File(c.file), fs::file_size(File(c.file)) / 2);
        const RunResult cut = Run({"denoise", File(c.file).string(), File("cut.wav").string()});
        EXPECT_EQ(cut.status, 1);
        // libsndfile refuses some formats cut short outright; the others must be caught here.
        const bool isRefusedOnOpen =
            cut.errors.find("not a supported audio file") != std::string::npos;
        if (!isRefusedOnOpen) {
            EXPECT_NE(cut.errors.find("is truncated"), std::string::npos) << cut.errors;
            EXPECT_EQ(std::count(cut.errors.begin(), cut.errors.end(), '\n'), 1) << cut.errors;
            const RunResult allowed = Run(
                {"denoise", File(c.file).string(), File("cut.wav").string(), "--allow-truncated"});
            EXPECT_EQ(allowed.status, 0);
            EXPECT_EQ(allowed.errors.rfind("pelvar: warning: ", 0), 0u) << allowed.errors;
            const int64_t frames = ReadAudio(File("cut.wav")).info.frames;
            EXPECT_GT(frames, 48000 / 4);
            EXPECT_LT(frames, 48000);
        }
        fs::remove(File(c.file));
        fs::remove(File("out.wav"));
        fs::remove(File("cut.wav"));
    }
}

TEST_F(ToolBadInput, StreamedWavWithAnOpenLengthIsNoTruncation) {
    // A recorder that cannot seek back writes 0xFFFFFFFF for the sizes it does not know.
    std::string bytes = inputBytes;
    for (size_t at : {size_t{4}, bytes.find("data") + 4}) bytes.replace(at, 4, "\xFF\xFF\xFF\xFF");
    std::ofstream(File("streamed.wav"), std::ios::binary) << bytes;
    const RunResult run = Run({"denoise", File("streamed.wav").string(), File("out.wav").string()});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
}

TEST_F(ToolBadInput, TruncatedInputThroughAPipeIsCaught) {
    const std::string half = inputBytes.substr(0, inputBytes.size() / 2);
    std::ofstream(File("half.wav"), std::ios::binary) << half;
    const RunResult run = Run({"denoise", "/dev/stdin", File("out.wav").string()},
                              "cat " + Quote(File("half.wav").string()) + " |", "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("is truncated: its header promises"), std::string::npos)
        << run.errors;
}

// Float input with samples that are not numbers or beyond full scale, at a rate the engine
// takes and at one that is resampled: they become 0 or full scale before anything sees them,
// and the tool says so once.
TEST_F(ToolBadInput, NonFiniteFloatsBecomeZeroAndAreReported) {
    for (int rate : {48000, 22050}) {
        SCOPED_TRACE(rate);
        std::vector<double> samples = MakeSignal(rate, 2, 0.5).samples;
        for (double& s : samples) s *= 0.5;  // well below full scale
        const size_t at = samples.size() / 2;
        samples[at] = std::numeric_limits<double>::quiet_NaN();
        samples[at + 1] = std::numeric_limits<double>::infinity();
        samples[at + 3] = -std::numeric_limits<double>::infinity();
        samples[at + 100] = 3.0 * 32768.0;
        WriteAudio(File("f.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, samples);
        const RunResult run =
            Run({"denoise", File("f.wav").string(), File("out.wav").string(), "--strength", "0"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "pelvar: warning: '" + File("f.wav").string() +
                                  "': 3 samples not a number (NaN or infinite) were replaced "
                                  "by 0, 1 sample beyond full scale was clipped\n");
        // One clipped sample through the filter bank (and resampler) rings a little; a NaN
        // used to come out as -32768 or as 30 ms of full-scale noise.
        const Audio out = ReadAudio(File("out.wav"));
        int64_t loud = 0;
        for (double s : out.samples) loud += std::abs(s) > 0.9 * 32768.0;
        EXPECT_LE(loud, 8);
    }
}

TEST_F(ToolBadInput, ExtremeRatesKeepTheirLength) {
    // The lowest rate a header can state and the highest libsndfile takes; memory stays bounded
    // (measured in the README), here only the result is checked.
    for (int rate : {1, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(rate);
        WriteRawWav(File("r.wav"), static_cast<uint32_t>(rate), 2, 40);
        const RunResult run = Run({"denoise", File("r.wav").string(), File("out.wav").string()});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(ReadAudio(File("out.wav")).info.frames, 40);
    }
}

TEST_F(ToolBadInput, ControlCharactersInMessagesAreEscaped) {
    std::ofstream(File("s.txt")) << "0 1 1 \x1B]0;title\x07\x1B[31mred\n";
    const std::string name = File("in\x1B[2Jx\xC2\x9B.wav").string();
    const std::string shownName = File("in\\x1B[2Jx\\xC2\\x9B.wav").string();
    for (const auto& [args, shown] :
         {std::pair<std::vector<std::string>, std::string>{
              {"denoise", In(), File("out.wav").string(), "--schedule", File("s.txt").string()},
              "not '\\x1B]0;title\\x07\\x1B[31mred'"},
          {{"denoise", name, File("out.wav").string()}, "cannot open '" + shownName + "'"}}) {
        const RunResult run = Run(args);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.errors.find(shown), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find('\x1B'), std::string::npos);
        EXPECT_EQ(run.errors.find('\x07'), std::string::npos);
    }
    // Printable text beyond ASCII passes as it is.
    const RunResult run = Run({"denoise", File("grüße.wav").string(), File("out.wav").string()});
    EXPECT_NE(run.errors.find("grüße.wav"), std::string::npos) << run.errors;
}

}  // namespace
