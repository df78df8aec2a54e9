// The DPF-built CLAP, VST2 and VST3 plugins in small hosts of their own formats: description,
// latency, output against the library's own for any block size, parameter changes at the next
// block, state save and restore, bypass, reactivation, bad input and allocation. The same
// tests run on Linux and, on the Windows binaries, under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "FormatHost.h"
#include "LibraryReference.h"
#include "WavFile.h"
#include "pelvar/pelvar.h"
#include "plugins/common/AlignedDenoiser.h"
#include "plugins/description/PluginDescription.h"
#include "support/AllocationCounter.h"

namespace pelvar_plugin_test {
namespace {

constexpr uint32_t kLatencyFrames = PELVAR_STREAM_LATENCY_PAIRS;
constexpr size_t kPrimingFrames = PELVAR_MAX_HOLDBACK_PAIRS;
constexpr uint32_t kMaxBlock = 4096;
constexpr int32_t kRates[] = {44100, 48000};

struct FormatCase {
    const char* name;
    DpfFormat format;
    const pelvar_plugins::Variant* variant;
    const char* path;
};

const FormatCase kCases[] = {
    {"ClapStereo", DpfFormat::kClap, &pelvar_plugins::kStereoVariant, PELVAR_CLAP_STEREO_PATH},
    {"ClapMono", DpfFormat::kClap, &pelvar_plugins::kMonoVariant, PELVAR_CLAP_MONO_PATH},
    {"Vst2Stereo", DpfFormat::kVst2, &pelvar_plugins::kStereoVariant, PELVAR_VST2_STEREO_PATH},
    {"Vst2Mono", DpfFormat::kVst2, &pelvar_plugins::kMonoVariant, PELVAR_VST2_MONO_PATH},
    {"Vst3Stereo", DpfFormat::kVst3, &pelvar_plugins::kStereoVariant, PELVAR_VST3_STEREO_PATH},
    {"Vst3Mono", DpfFormat::kVst3, &pelvar_plugins::kMonoVariant, PELVAR_VST3_MONO_PATH},
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint32_t> RandomBlocks(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> size(1, kMaxBlock);
    std::vector<uint32_t> blocks(count);
    for (uint32_t& b : blocks) b = size(random);
    return blocks;
}

size_t PeakFrame(const std::vector<float>& samples) {
    size_t peak = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > std::fabs(samples[peak])) peak = i;
    }
    return peak;
}

class FormatHostTest : public ::testing::TestWithParam<FormatCase> {
protected:
    bool IsStereo() const { return GetParam().variant->isStereo; }

    // A loaded, activated instance; null (with a test failure) when the plugin refused.
    std::unique_ptr<FormatInstance> Start(double rateHz) {
        std::string error;
        std::unique_ptr<FormatInstance> instance;
        switch (GetParam().format) {
            case DpfFormat::kClap:
                instance = CreateClapInstance(GetParam().path, &error);
                break;
            case DpfFormat::kVst2:
                instance = CreateVst2Instance(GetParam().path, &error);
                break;
            case DpfFormat::kVst3:
                instance = CreateVst3Instance(GetParam().path, &error);
                break;
        }
        EXPECT_TRUE(instance) << GetParam().path << ": " << error;
        if (instance && !instance->Activate(rateHz, kMaxBlock)) {
            ADD_FAILURE() << "activate refused " << rateHz << " Hz";
            instance.reset();
        }
        return instance;
    }

    // Runs `input` through in blocks of the given sizes (repeated); in place when asked.
    Signal Run(FormatInstance& plugin, const Signal& input, const std::vector<uint32_t>& blocks,
               bool inPlace = false) {
        Signal output = input;
        if (!inPlace) {
            std::fill(output.left.begin(), output.left.end(), 0.0f);
            std::fill(output.right.begin(), output.right.end(), 0.0f);
        }
        size_t done = 0;
        for (size_t b = 0; done < input.Frames(); b = (b + 1) % blocks.size()) {
            const uint32_t n =
                static_cast<uint32_t>(std::min<size_t>(blocks[b], input.Frames() - done));
            ProcessAt(plugin, inPlace ? output : input, output, done, n);
            done += n;
        }
        return output;
    }

    void ProcessAt(FormatInstance& plugin, const Signal& input, Signal& output, size_t at,
                   uint32_t frames) {
        const float* in[2] = {&input.left[at], IsStereo() ? &input.right[at] : nullptr};
        float* out[2] = {&output.left[at], IsStereo() ? &output.right[at] : nullptr};
        plugin.Process(in, out, frames);
    }
};

// Frame i of the plugin's output is the library's returned frame i - priming: the same
// numbers, 0 LSB apart, with silence before.
void ExpectMatchesLibrary(const Signal& plugin, const Signal& library, const std::string& what) {
    ASSERT_GT(library.Frames(), 0u) << what << ": the library returned nothing";
    for (int c = 0; c < (plugin.right.empty() ? 1 : 2); ++c) {
        const std::vector<float>& got = c == 0 ? plugin.left : plugin.right;
        const std::vector<float>& want = c == 0 ? library.left : library.right;
        for (size_t i = 0; i < got.size(); ++i) {
            const float expected =
                i < kPrimingFrames
                    ? 0.0f
                    : (i - kPrimingFrames < want.size() ? want[i - kPrimingFrames] : got[i]);
            ASSERT_EQ(got[i], expected) << what << ", channel " << c << ", frame " << i;
        }
    }
}

TEST_P(FormatHostTest, DescribesItselfFromTheDescriptionAndReportsTheLatency) {
    for (int32_t rate : kRates) {
        SCOPED_TRACE(rate);
        auto plugin = Start(rate);
        if (!plugin) return;
        EXPECT_EQ(plugin->Name(), GetParam().variant->name);
        EXPECT_EQ(plugin->InputCount(), IsStereo() ? 2u : 1u);
        const std::vector<std::string> names = plugin->ParameterNames();
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0], pelvar_plugins::kControls[pelvar_plugins::kStrength].name);
        EXPECT_EQ(names[1], pelvar_plugins::kControls[pelvar_plugins::kMode].name);
        EXPECT_EQ(names[2], "Bypass");
        // DPF 1.6's VST2 wrapper writes the effect's initial delay when it has processed a
        // block, not on resume: VST2 hosts see the latency from the first block on.
        if (GetParam().format != DpfFormat::kVst2) {
            EXPECT_EQ(plugin->Latency(), kLatencyFrames) << "after activate";
        }
        Run(*plugin, NoisySignal(64, IsStereo(), 1), {64});
        EXPECT_EQ(plugin->Latency(), kLatencyFrames) << "after a block";
        EXPECT_DOUBLE_EQ(plugin->Parameter(DpfParameter::kStrength), 0.5);
        EXPECT_DOUBLE_EQ(plugin->Parameter(DpfParameter::kMode), 0.0);
        EXPECT_DOUBLE_EQ(plugin->Parameter(DpfParameter::kBypass), 0.0);
    }
}

TEST_P(FormatHostTest, MatchesTheLibraryForEveryBlockSize) {
    struct BlockCase {
        const char* name;
        std::vector<uint32_t> blocks;
        bool inPlace;
    };
    const BlockCase cases[] = {
        {"1", {1}, false},
        {"64", {64}, false},
        {"512", {512}, true},
        {"4096", {4096}, false},
        {"random (seed 5), in place", RandomBlocks(5, 50), true},
    };
    for (int32_t rate : kRates) {
        const Signal input = NoisySignal(static_cast<size_t>(rate) * 2, IsStereo(), 3);
        const Signal library = LibraryStream(input, rate, 0.7f, PELVAR_MODE_LOW_CUT);
        for (const BlockCase& c : cases) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, blocks of " + c.name);
            auto plugin = Start(rate);
            if (!plugin) return;
            plugin->SetParameter(DpfParameter::kStrength, 0.7);
            plugin->SetParameter(DpfParameter::kMode, PELVAR_MODE_LOW_CUT);
            ExpectMatchesLibrary(Run(*plugin, input, c.blocks, c.inPlace), library, c.name);
        }
    }
}

// Changes sent with a block reach the engine before that block, and the stream goes on: the
// output equals the library's with the same calls at the same places.
TEST_P(FormatHostTest, ParameterChangesTakeEffectAtTheNextBlock) {
    struct Step {
        uint32_t frames;
        float strength;
        int32_t mode;
    };
    const Step steps[] = {
        {4000, 0.5f, 0}, {3000, 0.9f, 0}, {4096, 0.9f, 1}, {4100 - 4096, 0.2f, 4},
        {4096, 0.2f, 2}, {999, 1.0f, 2},  {4096, 0.0f, 0}, {4096, 0.6f, 1},
        {4096, 0.6f, 3}, {4096, 0.6f, 3}, {4096, 0.3f, 1}, {4096, 0.3f, 1},
        {4096, 0.3f, 1}, {4096, 0.3f, 1}, {4096, 0.3f, 1}};  // 3: no mode, keeps 1
    size_t total = 0;
    for (const Step& s : steps) total += s.frames;
    const Signal input = NoisySignal(total, IsStereo(), 5);
    auto plugin = Start(48000);
    if (!plugin) return;
    ReferenceEngine reference(48000, 0.5f, 0);
    ASSERT_TRUE(reference.IsValid());
    Signal output = input;
    size_t done = 0;
    for (const Step& s : steps) {
        plugin->SetParameter(DpfParameter::kStrength, s.strength);
        plugin->SetParameter(DpfParameter::kMode, s.mode);
        reference.SetStrength(s.strength);
        reference.SetMode(s.mode);
        ProcessAt(*plugin, input, output, done, s.frames);
        reference.Push(input, done, s.frames);
        done += s.frames;
    }
    EXPECT_DOUBLE_EQ(plugin->Parameter(DpfParameter::kMode), 1.0);
    ExpectMatchesLibrary(output, reference.Returned(), "controls changed mid-stream");
}

TEST_P(FormatHostTest, StateRestoresTheControlsAndTheirSound) {
    const Signal input = NoisySignal(80000, IsStereo(), 7);
    const std::vector<uint32_t> blocks = {512};
    auto saved = Start(44100);
    if (!saved) return;
    saved->SetParameter(DpfParameter::kStrength, 0.8);
    saved->SetParameter(DpfParameter::kMode, PELVAR_MODE_PLAIN);
    Run(*saved, NoisySignal(512, IsStereo(), 1), blocks);  // the host's events go with a block
    const std::vector<uint8_t> state = saved->SaveState();
    ASSERT_FALSE(state.empty());

    auto restored = Start(44100);
    if (!restored) return;
    ASSERT_TRUE(restored->LoadState(state));
    EXPECT_NEAR(restored->Parameter(DpfParameter::kStrength), 0.8, 1e-6);
    EXPECT_DOUBLE_EQ(restored->Parameter(DpfParameter::kMode), PELVAR_MODE_PLAIN);
    EXPECT_DOUBLE_EQ(restored->Parameter(DpfParameter::kBypass), 0.0);
    ExpectMatchesLibrary(Run(*restored, input, blocks),
                         LibraryStream(input, 44100, 0.8f, PELVAR_MODE_PLAIN), "restored state");
}

TEST_P(FormatHostTest, BypassPassesTheInputThroughWithTheSameLatency) {
    const Signal input = NoisySignal(20000, IsStereo(), 9);
    auto plugin = Start(48000);
    if (!plugin) return;
    plugin->SetParameter(DpfParameter::kBypass, 1.0);
    const Signal output = Run(*plugin, input, {700});
    EXPECT_EQ(plugin->Latency(), kLatencyFrames);
    for (size_t i = 0; i < output.Frames(); ++i) {
        const float left = i < kLatencyFrames ? 0.0f : input.left[i - kLatencyFrames];
        ASSERT_EQ(output.left[i], left) << "frame " << i;
        if (IsStereo()) {
            const float right = i < kLatencyFrames ? 0.0f : input.right[i - kLatencyFrames];
            ASSERT_EQ(output.right[i], right) << "frame " << i;
        }
    }
}

// Deactivate and activate again: a new stream, nothing of the previous audio comes out.
TEST_P(FormatHostTest, ReactivationStartsAFreshStream) {
    const Signal first = NoisySignal(30000, IsStereo(), 21);
    const Signal second = NoisySignal(60000, IsStereo(), 22);
    auto plugin = Start(48000);
    if (!plugin) return;
    Run(*plugin, first, {1000});
    plugin->Deactivate();
    ASSERT_TRUE(plugin->Activate(48000, kMaxBlock));
    ExpectMatchesLibrary(Run(*plugin, second, {1000}), LibraryStream(second, 48000, 0.5f, 0),
                         "after reactivation");
}

// At rates the plugin converts (to 48000 Hz and back), the reported latency is the one the
// plugin core states for the rate, and an impulse comes out at it, to within a frame.
TEST_P(FormatHostTest, AtConvertedRatesAnImpulsePeaksAtTheReportedLatency) {
    for (int32_t rate : {96000, 88200, 32000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        auto plugin = Start(rate);
        if (!plugin) return;
        plugin->SetParameter(DpfParameter::kStrength, 0.0);
        Run(*plugin, NoisySignal(64, IsStereo(), 1), {64});
        const uint32_t latency = plugin->Latency();
        EXPECT_EQ(latency, static_cast<uint32_t>(pelvar_plugins::LatencyFramesAt(rate)));
        // The stream starts at the impulse (leading silence is no part of it).
        Signal input;
        input.left.assign(latency + 4000, 0.0f);
        input.left[0] = 0.5f;
        if (IsStereo()) {
            input.right.assign(input.Frames(), 0.0f);
            input.right[0] = -0.25f;
        }
        plugin->Deactivate();
        ASSERT_TRUE(plugin->Activate(rate, kMaxBlock));
        const Signal output = Run(*plugin, input, RandomBlocks(29, 20));
        const long peak = static_cast<long>(PeakFrame(output.left));
        EXPECT_NEAR(peak, static_cast<long>(latency), 1);
        EXPECT_GT(std::fabs(output.left[static_cast<size_t>(peak)]), 0.1f);
        if (IsStereo()) {
            EXPECT_NEAR(static_cast<long>(PeakFrame(output.right)), static_cast<long>(latency), 1);
        }
    }
}

#ifdef PELVAR_TOOL_PATH
// At 96000 Hz the plugin converts to 48000 Hz and back with its own converter, the tool with
// libsoxr: the two outputs, aligned by the latency the plugin reports, are close but not equal.
// Measured on this white-noise test signal: 22.2 dB (stereo) and 24.2 dB (mono) of the tool's
// output over the difference, 32 dB at strength 0, and 7 dB less one frame off either way (so
// the alignment is exact). The difference lies mostly in the white noise between the two
// converters' band edges (ours passes up to 0.42 of 48 kHz, 20.2 kHz; libsoxr's high quality
// setting further), which the engine then treats a little differently.
TEST_P(FormatHostTest, At96kHzTheOutputIsCloseToTheTools) {
    constexpr int32_t kRate = 96000;
    constexpr double kMinSignalToDifferenceDb = 18.0;
    const Signal input = NoisySignal(3 * kRate, IsStereo(), 3);
    const std::string stem = ::testing::TempDir() + "pelvar-" + GetParam().name + "-96k-";
    WavAudio audio;
    audio.rateHz = kRate;
    audio.channels = IsStereo() ? 2 : 1;
    audio.samples.push_back(input.left);
    if (IsStereo()) audio.samples.push_back(input.right);
    ASSERT_TRUE(WriteWav16(stem + "in.wav", audio));
    const std::string command = std::string(PELVAR_TOOL_PATH) + " denoise '" + stem + "in.wav' '" +
                                stem + "tool.wav' --quiet";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    WavAudio tool;
    std::string error;
    ASSERT_TRUE(ReadWav(stem + "tool.wav", &tool, &error)) << error;
    std::remove((stem + "in.wav").c_str());
    std::remove((stem + "tool.wav").c_str());

    auto plugin = Start(kRate);
    if (!plugin) return;
    const Signal output = Run(*plugin, input, {512});
    const size_t latency = plugin->Latency();
    double energy = 0.0, difference = 0.0;
    for (int c = 0; c < audio.channels; ++c) {
        const std::vector<float>& got = c == 0 ? output.left : output.right;
        for (size_t i = 0; i + latency < got.size(); ++i) {
            const double want = tool.samples[c][i];
            energy += want * want;
            difference += (got[i + latency] - want) * (got[i + latency] - want);
        }
    }
    const double snr = 10.0 * std::log10(energy / difference);
    std::printf("96000 Hz: the tool's output over its difference from the plugin's: %.1f dB\n",
                snr);
    EXPECT_GT(snr, kMinSignalToDifferenceDb);
}
#endif

// Hosts run plugins through digital silence before the audio starts (a DAW's pre-roll, a
// stopped transport): the stream starts with the first sample that is not silent in 16 bits,
// so the result does not depend on how much silence came first.
TEST_P(FormatHostTest, LeadingSilenceDoesNotShiftTheStream) {
    constexpr size_t kSilentFrames = 1234;
    const Signal audio = NoisySignal(40000, IsStereo(), 13);
    Signal padded = audio;
    padded.left.insert(padded.left.begin(), kSilentFrames, 0.0f);
    if (IsStereo()) padded.right.insert(padded.right.begin(), kSilentFrames, 0.0f);
    padded.left[100] = 1e-6f;  // below half a 16-bit step: still silence
    auto late = Start(48000);
    auto prompt = Start(48000);
    if (!late || !prompt) return;
    const Signal delayed = Run(*late, padded, {333});
    const Signal expected = Run(*prompt, audio, {333});
    for (size_t i = 0; i < delayed.Frames(); ++i) {
        const float want = i < kSilentFrames ? 0.0f : expected.left[i - kSilentFrames];
        ASSERT_EQ(delayed.left[i], want) << "frame " << i;
        if (IsStereo()) {
            ASSERT_EQ(delayed.right[i],
                      i < kSilentFrames ? 0.0f : expected.right[i - kSilentFrames])
                << "frame " << i;
        }
    }
}

// NaN, infinities, huge values and denormals in the input: the output stays finite and within
// full scale, and once the input is clean again the output is what a clean run gives.
TEST_P(FormatHostTest, BadInputKeepsTheOutputFiniteAndTheStreamRecovers) {
    constexpr int32_t kRate = 48000;
    const Signal clean = NoisySignal(8 * kRate, IsStereo(), 11);
    Signal bad = clean;
    const float kBadValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                1e30f,
                                -1e30f,
                                1e-40f,
                                -1e-42f,
                                std::numeric_limits<float>::denorm_min()};
    const size_t badBegin = kRate, badEnd = kRate + kRate / 2;
    for (size_t i = badBegin; i < badEnd; i += 3) {
        const float value = kBadValues[(i / 3) % (sizeof(kBadValues) / sizeof(kBadValues[0]))];
        bad.left[i] = value;
        if (IsStereo()) bad.right[(i + 1) < badEnd ? i + 1 : i] = value;
    }
    auto plugin = Start(kRate);
    auto reference = Start(kRate);
    if (!plugin || !reference) return;
    const Signal output = Run(*plugin, bad, {512});
    const Signal expected = Run(*reference, clean, {512});
    for (int c = 0; c < (IsStereo() ? 2 : 1); ++c) {
        const std::vector<float>& got = c == 0 ? output.left : output.right;
        const std::vector<float>& want = c == 0 ? expected.left : expected.right;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_TRUE(std::isfinite(got[i]) && std::fabs(got[i]) <= 1.0f)
                << "channel " << c << ", frame " << i << ": " << got[i];
        }
        // The last two seconds: the engine has forgotten the bad stretch.
        double difference = 0.0, energy = 0.0;
        for (size_t i = got.size() - 2 * kRate; i < got.size(); ++i) {
            difference += (got[i] - want[i]) * (got[i] - want[i]);
            energy += want[i] * want[i];
        }
        EXPECT_GT(energy, 0.0);
        EXPECT_LT(difference, 1e-4 * energy) << "channel " << c << " has not recovered";
    }
    // Bypassed, and at a converted rate, the same input gives finite output within full scale.
    for (const bool isBypassed : {true, false}) {
        auto other = Start(isBypassed ? kRate : 96000);
        if (!other) return;
        other->SetParameter(DpfParameter::kBypass, isBypassed ? 1.0 : 0.0);
        const Signal out = Run(*other, bad, {700});
        for (int c = 0; c < (IsStereo() ? 2 : 1); ++c) {
            const std::vector<float>& got = c == 0 ? out.left : out.right;
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_TRUE(std::isfinite(got[i]) && std::fabs(got[i]) <= 1.0f)
                    << (isBypassed ? "bypassed" : "at 96000 Hz") << ", channel " << c << ", frame "
                    << i << ": " << got[i];
            }
        }
    }
}

TEST_P(FormatHostTest, ProcessingAllocatesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows plugin carries its own C++ runtime: the counter cannot see it";
#else
    const long beforeInstance = pelvar_test::AllocationCount();
    auto plugin = Start(48000);
    if (!plugin) return;
    ASSERT_GT(pelvar_test::AllocationCount(), beforeInstance);
    const Signal input = NoisySignal(60000, IsStereo(), 17);
    Signal output = input;
    const std::vector<uint32_t> blocks = RandomBlocks(19, 24);
    const long before = pelvar_test::AllocationCount();
    size_t done = 0;
    for (size_t b = 0; done < input.Frames(); b = (b + 1) % blocks.size()) {
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(blocks[b], input.Frames() - done));
        plugin->SetParameter(DpfParameter::kStrength, b % 3 == 0 ? 0.3 : 0.8);
        plugin->SetParameter(DpfParameter::kMode, b % 5 == 4 ? 4 : b % 3);
        plugin->SetParameter(DpfParameter::kBypass, b % 4 == 1 ? 1.0 : 0.0);
        ProcessAt(*plugin, input, output, done, n);
        done += n;
    }
    EXPECT_EQ(pelvar_test::AllocationCount(), before);
#endif
}

std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(DpfFormats, FormatHostTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace pelvar_plugin_test
