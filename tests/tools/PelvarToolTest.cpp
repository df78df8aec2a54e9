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

#include "ToolHarness.h"

namespace {

using namespace pelvar_tool_test;

// Position of the largest sample of `channel` within `radius` of `around`.
int64_t PeakNear(const Audio& audio, int channel, int64_t around, int64_t radius) {
    // The search starts from the sample at `around`, so `around` must be a valid frame of `audio`.
    // The comparison is signed, so a deep negative swing is not a peak, and strict, so on a tie
    // the sample found first stays, beginning with `around` itself. The window takes in around -
    // radius but stops one short of around + radius.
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
    // Least-squares factor from input to output, so 1.0 means the level is unchanged.
    double gain;
    double residualDb;
};

// Both files are read at the same frame index, so a shift between them is not compensated and
// shows up as residual. `out` must have at least as many frames as `in`, which the caller asserts
// first.
Difference Compare(const Audio& in, const Audio& out, int channel) {
    // A twentieth of a second is left out at each end: 2400 frames at 48000 Hz, 1102 at 22050 Hz.
    // The signal must be longer than both edges together, or the loops add nothing and the gain
    // becomes 0 / 0.
    const int64_t edge = in.info.samplerate / 20;
    double inPower = 0.0;
    double cross = 0.0;
    for (int64_t i = edge; i < in.info.frames - edge; ++i) {
        inPower += in.At(i, channel) * in.At(i, channel);
        cross += in.At(i, channel) * out.At(i, channel);
    }
    // This is the g that minimises the sum of (out - g * in) squared. If out were exactly 0.976 *
    // in, cross would be 0.976 * inPower and the residual zero.
    const double gain = cross / inPower;
    double residual = 0.0;
    for (int64_t i = edge; i < in.info.frames - edge; ++i) {
        const double d = out.At(i, channel) - gain * in.At(i, channel);
        residual += d * d;
    }
    // The floor of 1e-12 keeps the logarithm finite when the output is an exact multiple of the
    // input. A residual of one millionth of the input power comes out as -60 dB.
    return {gain, 10.0 * std::log10(std::max(residual, 1e-12) / inPower)};
}

// One conversion: an input file written as `format` at the given rate and channel count, and the
// format the tool must choose for the output.
struct RoundTripCase {
    const char* name;
    const char* input;
    int format;
    int rateHz;
    int channels;
    // The extension selects the output's container; without one, as in "o", the input's container
    // is kept.
    const char* output;
    // Compared whole with libsndfile's format value, so the sample encoding has to match as well
    // as the container.
    int expectedFormat;
};

// At strength 0 the engine returns its input through the filter bank: 0.2 dB down (measured
// gain 0.9761 to 0.9763) and, after that gain, with a residual of -67.5 to -70.4 dB on these
// tones, the resampled paths included.
constexpr double kFilterBankGain = 0.976;
// 7.5 dB above the worst residual measured, so small numeric changes pass while a shifted or
// distorted output does not.
constexpr double kMaxResidualDb = -60.0;

// Between them the rows cover 48000 Hz and rates below and above it, one to three channels, and
// changes of container. FLAC holds no float samples, so the float input is expected as 24-bit
// there.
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

// Rows reuse the same file names, so each one removes its two files before the next begins. That
// way an output left by an earlier row can't stand in for one that was not written.
TEST_F(PelvarTool, StrengthZeroRoundTripsKeepFormatLengthAndAlignment) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const double seconds = 0.6;
        const TestSignal signal = MakeSignal(c.rateHz, c.channels, seconds);
        WriteAudio(File(c.input), c.format, c.rateHz, c.channels, signal.samples);
        const RunResult run =
            Run({"denoise", File(c.input).string(), File(c.output).string(), "--strength", "0"});
        // Fatal, because the reads below need the output file; the tool's own message goes into
        // the report.
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");  // no progress bar when stderr is not a terminal
        // The input is read back from disk instead of using signal.samples, so the rounding done
        // when it was written to its own format is not counted as an error of the tool.
        const Audio in = ReadAudio(File(c.input));
        const Audio out = ReadAudio(File(c.output));
        EXPECT_EQ(out.info.format, c.expectedFormat);
        EXPECT_EQ(out.info.samplerate, c.rateHz);
        EXPECT_EQ(out.info.channels, c.channels);
        // Fatal too: the checks below index the output by the input's frame count.
        ASSERT_EQ(out.info.frames, in.info.frames);
        for (int channel = 0; channel < c.channels; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            // The tones move the sum's peak off the pulse's centre: compare peak with peak.
            const int64_t at = PeakNear(in, channel, signal.pulseAt[channel], c.rateHz / 100);
            // The search reaches a hundredth of a second to each side, 480 frames at 48000 Hz, but
            // the peak must land on exactly the same frame, resampled or not.
            EXPECT_EQ(PeakNear(out, channel, at, c.rateHz / 100), at);
            const Difference difference = Compare(in, out, channel);
            // Accepts 0.971 to 0.981, which leaves room around the measured gains but would catch
            // a missing or doubled filter bank pass.
            EXPECT_NEAR(difference.gain, kFilterBankGain, 0.005);
            EXPECT_LT(difference.residualDb, kMaxResidualDb);
        }
        fs::remove(File(c.input));
        fs::remove(File(c.output));
    }
    // Every row has removed its own two files, so anything still listed here, such as a temporary
    // file, was left behind by the tool.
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
    // Ogg Vorbis and Opus share the container and differ in the encoding part of the format, so
    // the format check also tells .ogg from .opus. Opus accepts only a few sample rates, 48000
    // among them and 44100 not, hence its different rate.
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
        // Measured against the decoded input, not the generated signal, so any length the codec
        // added in writing the input counts on both sides.
        EXPECT_EQ(out.info.frames, in.info.frames);
        for (int channel = 0; channel < 2; ++channel) {
            const int64_t at = PeakNear(in, channel, signal.pulseAt[channel], c.rateHz / 100);
            // One frame of slack, since encoding a second time can move the largest sample to a
            // neighbour.
            EXPECT_NEAR(PeakNear(out, channel, at, c.rateHz / 100), at, 1) << "channel " << channel;
        }
    }
}

TEST_F(PelvarTool, ResultDoesNotDependOnTheBlockSize) {
    const TestSignal signal = MakeSignal(48000, 2, 0.5);
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, signal.samples);
    // Half a second at 48000 Hz is 24000 frames: 24000 blocks of one frame, then 34 blocks of 700
    // with a last one of 200, then a single block larger than the whole file.
    for (const char* block : {"1", "700", "100000"}) {
        SCOPED_TRACE(block);
        const std::string out = std::string("out") + block + ".wav";
        ASSERT_EQ(
            Run({"denoise", File("in.wav").string(), File(out).string(), "--block", block}).status,
            0);
    }
    const Audio reference = ReadAudio(File("out1.wav"));
    // Exact equality with no tolerance: state carried from block to block must not depend on where
    // the blocks are cut.
    EXPECT_EQ(ReadAudio(File("out700.wav")).samples, reference.samples);
    EXPECT_EQ(ReadAudio(File("out100000.wav")).samples, reference.samples);
}

TEST_F(PelvarTool, ScheduleReachesTheEngine) {
    // Speech-like noise bursts over noise, long enough for the noise estimate to settle.
    const int rate = 44100;
    // A fixed seed makes the noise the same on each run. All three outputs come from one input
    // file, so they can be compared sample for sample.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 800.0);
    std::vector<double> samples(static_cast<size_t>(rate) * 3 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::round(noise(random));
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, samples);
    // The comment line, the blank line, the double space and the trailing comment are deliberate:
    // the flat run only matches the fixed one if the parser skips them all.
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
    // The same neutral strength as the flat run, here given explicitly, so the lower level in the
    // schedule is what sets this output apart.
    ASSERT_EQ(Run({"denoise", File("in.wav").string(), File("low.wav").string(), "--schedule",
                   File("low.txt").string(), "--strength", "0.5"})
                  .status,
              0);
    const Audio fixed = ReadAudio(File("fixed.wav"));
    EXPECT_EQ(ReadAudio(File("flat.wav")).samples, fixed.samples);
    // Shows that the level matters, so the equality above can't be met by an engine that gives the
    // same output at any strength.
    EXPECT_NE(ReadAudio(File("low.wav")).samples, fixed.samples);
}

// Every mode the library has reaches the engine: each gives its own output on steady noise.
TEST_F(PelvarTool, EveryModeReachesTheEngine) {
    const int rate = 48000;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1500.0);
    std::vector<double> samples(static_cast<size_t>(rate) * 3 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::round(noise(random));
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, samples);
    std::vector<std::vector<double>> outputs;
    for (const char* mode : {"0", "1", "4", "8"}) {
        SCOPED_TRACE(mode);
        const std::string out = std::string("mode") + mode + ".wav";
        ASSERT_EQ(Run({"denoise", File("in.wav").string(), File(out).string(), "--mode", mode,
                       "--strength", "0.8"})
                      .status,
                  0);
        outputs.push_back(ReadAudio(File(out)).samples);
        // Compares the newest output with each earlier one. The first pass compares nothing, and
        // after the fourth mode all six pairs have been checked.
        for (size_t i = 0; i + 1 < outputs.size(); ++i) EXPECT_NE(outputs[i], outputs.back());
    }
}

TEST_F(PelvarTool, SpectrogramIsAPngPicture) {
    const TestSignal signal = MakeSignal(22050, 1, 0.3);
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, signal.samples);
    ASSERT_EQ(Run({"denoise", File("in.wav").string(), File("out.wav").string(), "--spectrogram",
                   File("s.png").string()})
                  .status,
              0);
    std::ifstream png(File("s.png"), std::ios::binary);
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then width at 16 and height at 20. Zeroed first, so a truncated file fails the checks
    // instead of leaving them to read indeterminate bytes.
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), sizeof(header));
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, header));
    // PNG stores integers with the most significant byte first; the bytes 0, 0, 4, 0 give 1024.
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
    // In the cases below, 2 goes with bad arguments or schedules and 1 with audio or picture files
    // that can't be read or written.
    int status;
    // A fragment that may stand anywhere in the error text, so the rest of the wording is free to
    // change.
    std::string message;
};

TEST_F(PelvarTool, FailuresExplainThemselvesAndLeaveNoOutput) {
    const TestSignal signal = MakeSignal(48000, 2, 0.2);
    WriteAudio(File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, signal.samples);
    // The same samples labelled 44100 Hz, a rate Opus can't store; used for the case whose output
    // format can't hold the rate.
    WriteAudio(File("cd.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, signal.samples);
    // The first row is valid and the second has a word in the length column, so the message has to
    // name the right line as well as the right field.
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
        {"mode 3", {"denoise", in, out, "--mode", "3"}, 2, "--mode must be 0, 1, 2, 4 or 8"},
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
        // Exactly one line, so a failure neither prints the whole help nor reports the same
        // problem twice.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        // rfind with position 0 can only match at the very start, which makes this a prefix test.
        EXPECT_EQ(run.errors.rfind("pelvar: ", 0), 0u) << run.errors;
        // The folder must hold just the five files and folders set up above. This also covers the
        // unwritable picture, where the audio output itself could have been written but must not
        // remain. A file left by one case makes the later ones fail too, so look at the first
        // failure.
        EXPECT_EQ(Listing(),
                  (std::vector<std::string>{"bad.txt", "cd.wav", "folder", "in.wav", "text.wav"}));
    }
}

// Opening the output for writing before the input is known to be readable would empty the old
// file, and this test would catch it.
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
    // Help after a command gives the same text and does not complain about the missing input and
    // output.
    EXPECT_EQ(Run({"denoise", "--help"}).output, help.output);
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the prefix is fixed, so a new version number needs no change here.
    EXPECT_EQ(version.output.rfind("pelvar ", 0), 0u);
}

}  // namespace
