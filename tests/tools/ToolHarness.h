// What the tool's tests share: audio files written and read with libsndfile, the built tool
// run on them in a private folder with its status and messages captured, and a test signal.
#ifndef PELVAR_TESTS_TOOLS_TOOLHARNESS_H
#define PELVAR_TESTS_TOOLS_TOOLHARNESS_H

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelvar_tool_test {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

struct Audio {
    SF_INFO info{};
    std::vector<double> samples;  // interleaved, 16-bit scale

    double At(int64_t frame, int channel) const {
        return samples[static_cast<size_t>(frame) * info.channels + channel];
    }
};

inline bool IsFloat(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
           subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
}

inline void WriteAudio(const fs::path& path, int format, int rateHz, int channels,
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

inline Audio ReadAudio(const fs::path& path) {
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

inline std::string ReadText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string Quote(const std::string& text) {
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

    // Runs the tool with `args`; `shellPrefix` goes before it in the shell's command line (a
    // limit such as "ulimit -f 8;", or a pipe into the tool), and standard input comes from
    // `stdinPath` (when not empty).
    RunResult Run(const std::vector<std::string>& args, const std::string& shellPrefix = "",
                  const std::string& stdinPath = "/dev/null") const {
        std::string command = shellPrefix + " " + Quote(PELVAR_TOOL_PATH);
        for (const std::string& arg : args) command += " " + Quote(arg);
        command +=
            " >" + Quote((dir / "stdout").string()) + " 2>" + Quote((dir / "stderr").string());
        if (!stdinPath.empty()) command += " <" + Quote(stdinPath);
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

inline TestSignal MakeSignal(int rateHz, int channels, double seconds) {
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

}  // namespace pelvar_tool_test

#endif
