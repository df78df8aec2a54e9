// Runs the pelvar binary on files generated here and checks what a user would check: the
// output's format, rate, channels and length, that it lines up with the input sample for sample,
// and that failures say what went wrong, exit with the documented status and leave no file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

struct Audio {
    SF_INFO info{};
    std::vector<double> samples;  // interleaved, 16-bit scale

    double At(int64_t frame, int channel) const {
        return samples[static_cast<size_t>(frame) * info.channels + channel];
    }
};

bool IsFloat(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
           subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
}

void WriteAudio(const fs::path& path, int format, int rateHz, int channels,
                const std::vector<double>& samples) {
    SF_INFO info{};
    info.format = format;
    info.samplerate = rateHz;
    info.channels = channels;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    if (IsFloat(format)) {
        std::vector<float> scaled(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) scaled[i] = samples[i] / 32768.0;
        ASSERT_EQ(sf_writef_float(file, scaled.data(), frames), frames);
    } else {
        // 16-bit-scale values, exact in every integer format of 16 bits and more.
        std::vector<int32_t> scaled(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            scaled[i] = static_cast<int32_t>(std::lround(samples[i] * 65536.0));
        ASSERT_EQ(sf_writef_int(file, scaled.data(), frames), frames);
    }
    sf_close(file);
}

Audio ReadAudio(const fs::path& path) {
    Audio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return audio;
    }
    std::vector<double> raw(static_cast<size_t>(audio.info.frames) * audio.info.channels);
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    const sf_count_t got = sf_readf_double(file, raw.data(), audio.info.frames);
    sf_close(file);
    raw.resize(static_cast<size_t>(got) * audio.info.channels);
    // libsndfile reads integer files normalised by 2^(bits-1), floats as they are.
    for (double& value : raw) value *= 32768.0;
    audio.samples = std::move(raw);
    return audio;
}

struct RunResult {
    int status = -1;
    std::string errors;
    std::string output;
};

std::string ReadText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class PelvarTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pelvar-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
        work = dir / "files";
        fs::create_directory(work);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path File(const std::string& name) const { return work / name; }

    RunResult Run(const std::vector<std::string>& args) const {
        std::string command = Quote(PELVAR_TOOL_PATH);
        for (const std::string& arg : args) command += " " + Quote(arg);
        command += " >" + Quote((dir / "stdout").string()) + " 2>" +
                   Quote((dir / "stderr").string()) + " </dev/null";
        RunResult result;
        const int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.errors = ReadText(dir / "stderr");
        result.output = ReadText(dir / "stdout");
        return result;
    }

    // Every file in the work folder: catches temporary files left behind.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    fs::path work;
};

// A test signal a user could check by eye: per channel a few quiet tones and one smooth pulse
// at its own position (so that swapped or shifted channels show), band-limited well inside what
// every rate's round trip keeps.
struct TestSignal {
    std::vector<double> samples;
    std::vector<int64_t> pulseAt;  // per channel
};

TestSignal MakeSignal(int rateHz, int channels, double seconds) {
    const int64_t frames = static_cast<int64_t>(seconds * rateHz);
    TestSignal signal;
    signal.samples.assign(static_cast<size_t>(frames) * channels, 0.0);
    // Pulse width in time, not samples, so that it is equally smooth at every rate: a Gaussian of
    // 0.14 ms stays 150 dB down at 10 kHz.
    const double sigma = 0.00014 * rateHz;
    for (int c = 0; c < channels; ++c) {
        const int64_t at = frames * (3 + 2 * c) / (4 + 2 * channels + 2 * c) + 97 * c;
        signal.pulseAt.push_back(at);
        for (int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rateHz;
            double value = 1500.0 * std::sin(2 * kPi * (300.0 + 110.0 * c) * t) +
                           700.0 * std::sin(2 * kPi * 2100.0 * t + c);
            const double d = static_cast<double>(i - at) / sigma;
            if (std::abs(d) < 12.0) value += 20000.0 * std::exp(-0.5 * d * d);
            signal.samples[static_cast<size_t>(i) * channels + c] = std::round(value);
        }
    }
    return signal;
}

// Position of the largest sample of `channel` within `radius` of `around`.
int64_t PeakNear(const Audio& audio, int channel, int64_t around, int64_t radius) {
    int64_t best = around;
    for (int64_t i = std::max<int64_t>(0, around - radius);
         i < std::min<int64_t>(audio.info.frames, around + radius); ++i)
        if (audio.At(i, channel) > audio.At(best, channel)) best = i;
    return best;
}

// How `out` differs from `in` over the frames where neither edge of the stream matters (the
// engine starts from silence and ends on zeros): the gain that best maps in onto out, and what
// is left after that gain, in dB relative to the input's power.
struct Difference {
    double gain;
    double residualDb;
};

Difference Compare(const Audio& in, const Audio& out, int channel) {
    const int64_t edge = in.info.samplerate / 20;
    double inPower = 0.0;
    double cross = 0.0;
    for (int64_t i = edge; i < in.info.frames - edge; ++i) {
        inPower += in.At(i, channel) * in.At(i, channel);
        cross += in.At(i, channel) * out.At(i, channel);
    }
    const double gain = cross / inPower;
    double residual = 0.0;
    for (int64_t i = edge; i < in.info.frames - edge; ++i) {
        const double d = out.At(i, channel) - gain * in.At(i, channel);
        residual += d * d;
    }
    return {gain, 10.0 * std::log10(std::max(residual, 1e-12) / inPower)};
}

struct RoundTripCase {
    const char* name;
    const char* input;
    int format;
    int rateHz;
    int channels;
    const char* output;
    int expectedFormat;
};

// At strength 0 the engine returns its input through the filter bank: 0.2 dB down (measured
// gain 0.9761 to 0.9763) and, after that gain, with a residual of -67.5 to -70.4 dB on these
// tones, the resampled paths included.
constexpr double kFilterBankGain = 0.976;
constexpr double kMaxResidualDb = -60.0;

const RoundTripCase kRoundTrips[] = {
    {"wav 16-bit stereo 48000", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, "o.wav",
     SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"wav 16-bit stereo 44100", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, "o.wav",
     SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"flac 24-bit mono 44100", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 1, "o.flac",
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"aiff 32-bit 3 channels 48000", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 48000, 3,
     "o.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32},
    {"wav float stereo 22050", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 2, "o.wav",
     SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"flac 16-bit mono 96000", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, 1, "o.flac",
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"wav 16-bit 3 channels 22050 to flac", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 3,
     "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"wav float to flac keeps 24 bits", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2,
     "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"no extension keeps the input's format", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 2,
     "o", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
};

TEST_F(PelvarTool, StrengthZeroRoundTripsKeepFormatLengthAndAlignment) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const double seconds = 0.6;
        const TestSignal signal = MakeSignal(c.rateHz, c.channels, seconds);
        WriteAudio(File(c.input), c.format, c.rateHz, c.channels, signal.samples);
        const RunResult run =
            Run({"denoise", File(c.input).string(), File(c.output).string(), "--strength", "0"});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");  // no progress bar when stderr is not a terminal
        const Audio in = ReadAudio(File(c.input));
        const Audio out = ReadAudio(File(c.output));
        EXPECT_EQ(out.info.format, c.expectedFormat);
        EXPECT_EQ(out.info.samplerate, c.rateHz);
        EXPECT_EQ(out.info.channels, c.channels);
        ASSERT_EQ(out.info.frames, in.info.frames);
        for (int channel = 0; channel < c.channels; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            // The tones move the sum's peak off the pulse's centre: compare peak with peak.
            const int64_t at = PeakNear(in, channel, signal.pulseAt[channel], c.rateHz / 100);
            EXPECT_EQ(PeakNear(out, channel, at, c.rateHz / 100), at);
            const Difference difference = Compare(in, out, channel);
            EXPECT_NEAR(difference.gain, kFilterBankGain, 0.005);
            EXPECT_LT(difference.residualDb, kMaxResidualDb);
        }
        fs::remove(File(c.input));
        fs::remove(File(c.output));
    }
    EXPECT_TRUE(Listing().empty());
}

TEST_F(PelvarTool, LossyRoundTripsKeepLengthAndAlignment) {
    // Lossy codecs change the waveform, so only what survives them is checked.
    struct LossyCase {
        const char* input;
        const char* output;
        int format;
        int rateHz;
    };
    for (const LossyCase& c :
         {LossyCase{"in.ogg", "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
          LossyCase{"in.opus", "out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
          LossyCase{"in.mp3", "out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100}}) {
        SCOPED_TRACE(c.input);
        const TestSignal signal = MakeSignal(c.rateHz, 2, 0.6);
        WriteAudio(File(c.input), c.format, c.rateHz, 2, signal.samples);
        const RunResult run =
            Run({"denoise", File(c.input).string(), File(c.output).string(), "--strength", "0"});
        ASSERT_EQ(run.status, 0) << run.errors;
        const Audio in = ReadAudio(File(c.input));
        const Audio out = ReadAudio(File(c.output));
        EXPECT_EQ(out.info.format, c.format);
        EXPECT_EQ(out.info.samplerate, c.rateHz);
        EXPECT_EQ(out.info.channels, 2);
        EXPECT_EQ(out.info.frames, in.info.frames);
        for (int channel = 0; channel < 2; ++channel) {
            const int64_t at = PeakNear(in, channel, signal.pulseAt[channel], c.rateHz / 100);
            EXPECT_NEAR(PeakNear(out, channel, at, c.rateHz / 100), at, 1) << "channel " << channel;
        }
    }
}

TEST_F(PelvarTool, ResultDoesNotDependOnTheBlockSize) {
    const TestSignal signal = MakeSignal(48000, 2, 0.5);
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, signal.samples);
    for (const char* block : {"1", "700", "100000"}) {
        SCOPED_TRACE(block);
        const std::string out = std::string("out") + block + ".wav";
        ASSERT_EQ(
            Run({"denoise", File("in.wav").string(), File(out).string(), "--block", block}).status,
            0);
    }
    const Audio reference = ReadAudio(File("out1.wav"));
    EXPECT_EQ(ReadAudio(File("out700.wav")).samples, reference.samples);
    EXPECT_EQ(ReadAudio(File("out100000.wav")).samples, reference.samples);
}

TEST_F(PelvarTool, ScheduleReachesTheEngine) {
    // Speech-like noise bursts over noise, long enough for the noise estimate to settle.
    const int rate = 44100;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 800.0);
    std::vector<double> samples(static_cast<size_t>(rate) * 3 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::round(noise(random));
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, samples);
    std::ofstream(File("flat.txt")) << "# begin end length level\n\n0 1 1 0.8  # held\n";
    std::ofstream(File("low.txt")) << "0 1 1 0.1\n1 2 1 0.1\n";

    ASSERT_EQ(
        Run({"denoise", File("in.wav").string(), File("fixed.wav").string(), "--strength", "0.8"})
            .status,
        0);
    // A flat schedule at 0.8 with the strength at its neutral 0.5 is a fixed strength of 0.8.
    ASSERT_EQ(Run({"denoise", File("in.wav").string(), File("flat.wav").string(), "--schedule",
                   File("flat.txt").string()})
                  .status,
              0);
    ASSERT_EQ(Run({"denoise", File("in.wav").string(), File("low.wav").string(), "--schedule",
                   File("low.txt").string(), "--strength", "0.5"})
                  .status,
              0);
    const Audio fixed = ReadAudio(File("fixed.wav"));
    EXPECT_EQ(ReadAudio(File("flat.wav")).samples, fixed.samples);
    EXPECT_NE(ReadAudio(File("low.wav")).samples, fixed.samples);
}

TEST_F(PelvarTool, SpectrogramIsAPngPicture) {
    const TestSignal signal = MakeSignal(22050, 1, 0.3);
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, signal.samples);
    ASSERT_EQ(Run({"denoise", File("in.wav").string(), File("out.wav").string(), "--spectrogram",
                   File("s.png").string()})
                  .status,
              0);
    std::ifstream png(File("s.png"), std::ios::binary);
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), sizeof(header));
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, header));
    const auto be32 = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    EXPECT_GT(be32(16), 800);  // width: at least the plot
    EXPECT_GT(be32(20), 512);  // height: two plots of 256 rows
    EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", "out.wav", "s.png"}));
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // IN is "in.wav", OUT is "out.wav" unless the case says so
    int status;
    std::string message;
};

TEST_F(PelvarTool, FailuresExplainThemselvesAndLeaveNoOutput) {
    const TestSignal signal = MakeSignal(48000, 2, 0.2);
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, signal.samples);
    WriteAudio(File("cd.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, signal.samples);
    std::ofstream(File("bad.txt")) << "0 10 10 0.5\n10 20 ten 0.5\n";
    std::ofstream(File("text.wav")) << "not audio at all\n";
    fs::create_directory(File("folder"));
    const std::string in = File("in.wav").string();
    const std::string out = File("out.wav").string();
    const ErrorCase cases[] = {
        {"no command", {}, 2, "missing command"},
        {"unknown command", {"denoize", in, out}, 2, "unknown command 'denoize'"},
        {"unknown option", {"denoise", in, out, "--loud"}, 2, "unknown option '--loud'"},
        {"missing output", {"denoise", in}, 2, "needs an input and an output"},
        {"extra file", {"denoise", in, out, "more"}, 2, "unexpected argument 'more'"},
        {"strength above 1", {"denoise", in, out, "--strength", "1.5"}, 2, "--strength"},
        {"strength not a number", {"denoise", in, out, "--strength=much"}, 2, "--strength"},
        {"strength without value", {"denoise", in, out, "--strength"}, 2, "needs a value"},
        {"mode 3", {"denoise", in, out, "--mode", "3"}, 2, "--mode must be 0, 1, 2 or 4"},
        {"block 0", {"denoise", in, out, "--block", "0"}, 2, "--block"},
        {"missing schedule",
         {"denoise", in, out, "--schedule", File("none.txt").string()},
         2,
         "cannot read schedule"},
        {"malformed schedule",
         {"denoise", in, out, "--schedule", File("bad.txt").string()},
         2,
         "line 2: length"},
        {"missing input",
         {"denoise", File("none.wav").string(), out},
         1,
         "cannot open '" + File("none.wav").string() + "'"},
        {"input not audio",
         {"denoise", File("text.wav").string(), out},
         1,
         "not a supported audio file"},
        {"input is a folder", {"denoise", File("folder").string(), out}, 1, "is a directory"},
        {"output folder missing", {"denoise", in, File("no/out.wav").string()}, 1, "cannot write"},
        {"output is a folder", {"denoise", in, File("folder").string()}, 1, "is a directory"},
        {"format cannot hold the rate",
         {"denoise", File("cd.wav").string(), File("out.opus").string()},
         1,
         "cannot write"},
        {"format without a writer", {"denoise", in, File("out.m4a").string()}, 1, "no .m4a writer"},
        {"picture unwritable",
         {"denoise", in, out, "--spectrogram", File("no/s.png").string()},
         1,
         "cannot write"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("pelvar: ", 0), 0u) << run.errors;
        EXPECT_EQ(Listing(),
                  (std::vector<std::string>{"bad.txt", "cd.wav", "folder", "in.wav", "text.wav"}));
    }
}

TEST_F(PelvarTool, FailedRunKeepsAnExistingOutput) {
    std::ofstream(File("out.wav")) << "old";
    std::ofstream(File("text.wav")) << "not audio";
    EXPECT_EQ(Run({"denoise", File("text.wav").string(), File("out.wav").string()}).status, 1);
    EXPECT_EQ(ReadText(File("out.wav")), "old");
}

TEST_F(PelvarTool, HelpAndVersion) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("16 bits with rounding"), std::string::npos);
    EXPECT_NE(help.output.find("begin end length level"), std::string::npos);
    EXPECT_EQ(Run({"denoise", "--help"}).output, help.output);
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("pelvar ", 0), 0u);
}

}  // namespace
