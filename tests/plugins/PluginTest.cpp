// The built plugin libraries, loaded as a host loads them: latency, alignment with the library's
// own output, controls, bypass, in-place buffers, rates and allocation on the audio path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "PluginHarness.h"
#include "support/AllocationCounter.h"

namespace pelvar_plugin_test {
namespace {

// Drives each built plugin variant block by block and checks what comes out frame by frame, mostly
// for exact equality. The expected audio comes from the library, run over the same input by
// LibraryStream or ReferenceEngine, or from a second plugin instance fed the same signal another
// way. The comparisons rest on two offsets: a plugin frame lines up with the input kLatencyFrames
// earlier and with the library's output kPrimingFrames earlier. Controls are set before Run, so a
// change falls on a block boundary. PluginTest bodies return early on an invalid instance, since
// Make has already recorded the failure.
constexpr int32_t kLatencyFrames = 3233;  // the figure the plugins document and report
constexpr int32_t kEngineDelayFrames = 674;
// What the plugin adds to the engine's own delay: 3233 - 674 = 2559 frames. Plugin frame 2559
// therefore corresponds to the library's output frame 0, and comparisons with library output shift
// by this amount, not by the full latency.
constexpr int32_t kPrimingFrames = kLatencyFrames - kEngineDelayFrames;
constexpr int32_t kRates[] = {44100, 48000};

class PluginTest : public ::testing::TestWithParam<Variant> {
protected:
    // Uses EXPECT because googletest's fatal assertions can't be used in a function that returns a
    // value. The pointer is non-null even on failure, so the caller must check IsValid() before
    // using the instance.
    std::unique_ptr<PluginInstance> Make(int32_t rateHz) {
        auto plugin = std::make_unique<PluginInstance>(GetParam(), rateHz);
        EXPECT_TRUE(plugin->IsValid()) << "plugin did not load or instantiate";
        return plugin;
    }
    bool IsStereo() const { return GetParam().isStereo; }
};

std::vector<uint32_t> RandomBlocks(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    // Starts at 1, so each block moves the stream on. The upper bound is the most the plugin
    // passes to the engine at once; longer blocks are added by hand where a test wants them.
    std::uniform_int_distribution<uint32_t> size(1, 8192);
    std::vector<uint32_t> blocks(count);
    for (uint32_t& b : blocks) b = size(random);
    return blocks;
}

// Largest |a[i] - b[i - shift]| over the frames where b has a counterpart; frames before
// `shift` must be silent. Returns the worst frame in `where`.
float MaxShiftedDifference(const std::vector<float>& a, const std::vector<float>& b, size_t shift,
                           size_t* where) {
    float worst = 0.0f;
    *where = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Three cases: silence before `shift`, then b's frame `shift` earlier, and past b's end
        // a[i] itself, which makes the difference 0 and skips the frame. With shift 2559, a[2558]
        // must be 0 and a[2559] must equal b[0].
        const float expected = i < shift ? 0.0f : (i - shift < b.size() ? b[i - shift] : a[i]);
        const float difference = std::fabs(a[i] - expected);
        if (difference > worst) {
            worst = difference;
            *where = i;
        }
    }
    return worst;
}

void ExpectMatchesLibrary(const Signal& plugin, const Signal& library, const std::string& what) {
    // Keeps the comparison from running past the library's end, where frames would pass unchecked:
    // for 10000 plugin frames the library must supply at least 7441.
    ASSERT_GE(library.Frames() + kPrimingFrames, plugin.Frames()) << what;
    const bool isSilent =
        std::all_of(library.left.begin(), library.left.end(), [](float s) { return s == 0.0f; });
    ASSERT_FALSE(isSilent) << what << ": the library returned silence, nothing to compare";
    size_t where = 0;
    EXPECT_EQ(MaxShiftedDifference(plugin.left, library.left, kPrimingFrames, &where), 0.0f)
        << what << ", left channel, frame " << where;
    if (!plugin.right.empty()) {
        EXPECT_EQ(MaxShiftedDifference(plugin.right, library.right, kPrimingFrames, &where), 0.0f)
            << what << ", right channel, frame " << where;
    }
}

// Compares magnitudes, so a negative click counts too. On a tie the earliest frame wins, and a
// silent or empty signal gives 0, which none of the tests expects.
size_t PeakFrame(const std::vector<float>& samples) {
    size_t peak = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > std::fabs(samples[peak])) peak = i;
    }
    return peak;
}

TEST_P(PluginTest, ReportsTheSameLatencyAtBothRates) {
    for (int32_t rate : kRates) {
        SCOPED_TRACE(rate);
        auto plugin = Make(rate);
        if (!plugin->IsValid()) return;
        EXPECT_EQ(plugin->Latency(), kLatencyFrames) << "after activate";
        std::vector<float> buffer(300, 0.0f), out(300);
        plugin->Run(buffer.data(), buffer.data(), out.data(), out.data(), 300);
        EXPECT_EQ(plugin->Latency(), kLatencyFrames) << "after a run";
    }
}

struct BlockCase {
    const char* name;
    std::vector<uint32_t> blocks;
};

TEST_P(PluginTest, ImpulseComesOutAfterTheLatencyWhateverTheBlockSizes) {
    const BlockCase cases[] = {
        {"1", {1}},
        {"64", {64}},
        {"480", {480}},
        {"512", {512}},
        {"1024", {1024}},
        {"4096", {4096}},
        {"random (seed 7)", RandomBlocks(7, 64)},
        {"2560 then 511, the engine's worst case", {2560, 511}},
        {"longer than one engine chunk", {9000, 17}},
    };
    // Different places for the two channels, so that swapped channels move the peaks: left is
    // expected at 6001 + 3233 = 9234, right at 6390 + 3233 = 9623.
    constexpr size_t kLeftAt = 6001, kRightAt = 6390;
    Signal input;
    // The output is only as long as the input, so the input needs a silent tail for the clicks to
    // come out: 12234 frames in all.
    input.left.assign(kLeftAt + kLatencyFrames + 3000, 0.0f);
    input.left[kLeftAt] = 0.5f;
    if (IsStereo()) {
        input.right.assign(input.Frames(), 0.0f);
        input.right[kRightAt] = -0.25f;
    }
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = Make(48000);
        if (!plugin->IsValid()) return;
        // At strength 0 what comes out is the filter bank's own response, centred on the
        // delay; at higher strengths a lone click in silence is taken for noise and removed.
        plugin->SetStrength(0.0f);
        const Signal output = RunInBlocks(*plugin, input, c.blocks);
        EXPECT_EQ(PeakFrame(output.left), kLeftAt + kLatencyFrames);
        EXPECT_GT(std::fabs(output.left[kLeftAt + kLatencyFrames]), 0.1f);
        if (IsStereo()) {
            EXPECT_EQ(PeakFrame(output.right), kRightAt + kLatencyFrames);
        }
    }
}

// LibraryStream is not told the block list, so equality shows that the way the host cuts the
// stream leaves no trace in the output.
TEST_P(PluginTest, MatchesTheLibraryForAnyBlockSequence) {
    std::vector<uint32_t> blocks = RandomBlocks(11, 40);
    // The sequence that drains the priming completely, and blocks the plugin must split.
    blocks.insert(blocks.begin(), {2560, 511, 20000, 1});
    for (int32_t rate : kRates) {
        SCOPED_TRACE(rate);
        const Signal input = NoisySignal(3 * rate, IsStereo(), 3);
        auto plugin = Make(rate);
        if (!plugin->IsValid()) return;
        plugin->SetStrength(0.7f);
        plugin->SetMode(1.0f);
        const Signal output = RunInBlocks(*plugin, input, blocks);
        ExpectMatchesLibrary(output, LibraryStream(input, rate, 0.7f, 1), "strength 0.7, mode 1");
    }
}

// Strength and mode changes reach the engine before the next block, and the stream goes on:
// the output equals the library's with the same calls at the same places.
TEST_P(PluginTest, ControlChangesTakeEffectAtTheNextBlockWithoutRestarting) {
    struct Step {
        uint32_t frames;
        float strength;
        int32_t mode;
    };
    const Step steps[] = {
        {5000, 0.5f, 0}, {3000, 0.9f, 0}, {7000, 0.9f, 1}, {4100, 0.2f, 4},
        {8192, 0.2f, 2}, {999, 1.0f, 2},  {6000, 0.0f, 0}, {20000, 0.6f, 1},
        {9000, 0.6f, 3}, {5000, 0.6f, 3}};  // 3 is no mode: the plugin, like the engine, keeps 1
    const int32_t rate = 48000;
    size_t total = 0;
    for (const Step& s : steps) total += s.frames;
    const Signal input = NoisySignal(total, IsStereo(), 5);

    auto plugin = Make(rate);
    if (!plugin->IsValid()) return;
    // Starts with the harness defaults, strength 0.5 and mode 0, which are also the first step's
    // values, so neither side begins with a change.
    ReferenceEngine reference(rate, 0.5f, 0);
    ASSERT_TRUE(reference.IsValid());
    Signal output;
    output.left.assign(total, 0.0f);
    if (IsStereo()) output.right.assign(total, 0.0f);
    size_t done = 0;
    for (const Step& s : steps) {
        plugin->SetStrength(s.strength);
        plugin->SetMode(static_cast<float>(s.mode));
        // The reference gets the same values before the same frames; setting them after Push would
        // move its changes one step behind the plugin's.
        reference.SetStrength(s.strength);
        reference.SetMode(s.mode);
        plugin->Run(&input.left[done], IsStereo() ? &input.right[done] : nullptr,
                    &output.left[done], IsStereo() ? &output.right[done] : nullptr, s.frames);
        // The plugin hands the engine blocks of at most 8192 frames.
        for (size_t piece = 0; piece < s.frames; piece += 8192) {
            // A step of 20000 frames is pushed as 8192, 8192 and 3616, one of 9000 as 8192 and
            // 808.
            reference.Push(input, done + piece, std::min<size_t>(8192, s.frames - piece));
        }
        done += s.frames;
    }
    ExpectMatchesLibrary(output, reference.Returned(), "strength and mode changed mid-stream");
}

// Compares an instance with separate buffers to one whose input and output are the same memory. A
// plugin that wrote an output sample over input it had not read yet would lose audio and differ.
TEST_P(PluginTest, AcceptsInPlaceBuffers) {
    const Signal input = NoisySignal(30000, IsStereo(), 9);
    const std::vector<uint32_t> blocks = RandomBlocks(13, 16);
    auto separate = Make(44100);
    auto inPlace = Make(44100);
    if (!separate->IsValid() || !inPlace->IsValid()) return;
    const Signal expected = RunInBlocks(*separate, input, blocks);

    Signal buffer = input;
    size_t done = 0;
    for (size_t b = 0; done < buffer.Frames(); b = (b + 1) % blocks.size()) {
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(blocks[b], buffer.Frames() - done));
        float* right = IsStereo() ? &buffer.right[done] : nullptr;
        inPlace->Run(&buffer.left[done], right, &buffer.left[done], right, n);
        done += n;
    }
    EXPECT_EQ(buffer.left, expected.left);
    EXPECT_EQ(buffer.right, expected.right);
}

// A second activation starts a new stream: nothing of the previous audio comes out.
TEST_P(PluginTest, ReactivationStartsAFreshStream) {
    // Different seeds, so anything left over from `first` would show up as a difference from the
    // instance that never heard it.
    const Signal first = NoisySignal(40000, IsStereo(), 21);
    const Signal second = NoisySignal(40000, IsStereo(), 22);
    const std::vector<uint32_t> blocks = {700, 4096, 33};
    auto reused = Make(48000);
    auto fresh = Make(48000);
    if (!reused->IsValid() || !fresh->IsValid()) return;
    RunInBlocks(*reused, first, blocks);
    reused->Activate();
    const Signal again = RunInBlocks(*reused, second, blocks);
    const Signal expected = RunInBlocks(*fresh, second, blocks);
    EXPECT_EQ(again.left, expected.left);
    EXPECT_EQ(again.right, expected.right);
}

// The stream starts with the first sample that is not silent in 16 bits: leading digital
// silence (a host's pre-roll) only delays the output, it does not change it.
TEST_P(PluginTest, LeadingSilenceDoesNotShiftTheStream) {
    // Both runs use the same block list, so the extra 2222 frames in front make the audio meet
    // other block boundaries in the padded run; the outputs must agree all the same.
    constexpr size_t kSilentFrames = 2222;
    const Signal audio = NoisySignal(30000, IsStereo(), 15);
    Signal padded = audio;
    padded.left.insert(padded.left.begin(), kSilentFrames, 0.0f);
    if (IsStereo()) padded.right.insert(padded.right.begin(), kSilentFrames, 0.0f);
    auto late = Make(44100);
    auto prompt = Make(44100);
    if (!late->IsValid() || !prompt->IsValid()) return;
    const std::vector<uint32_t> blocks = RandomBlocks(23, 16);
    const Signal delayed = RunInBlocks(*late, padded, blocks);
    const Signal expected = RunInBlocks(*prompt, audio, blocks);
    Signal shifted;
    shifted.left.assign(kSilentFrames, 0.0f);
    shifted.left.insert(shifted.left.end(), expected.left.begin(), expected.left.end());
    EXPECT_EQ(delayed.left, shifted.left);
    if (IsStereo()) {
        shifted.right.assign(kSilentFrames, 0.0f);
        shifted.right.insert(shifted.right.end(), expected.right.begin(), expected.right.end());
        EXPECT_EQ(delayed.right, shifted.right);
    }
}

TEST_P(PluginTest, RunAllocatesNothing) {
    const long beforeInstance = pelvar_test::AllocationCount();
    auto plugin = Make(48000);
    if (!plugin->IsValid()) return;
    ASSERT_GT(pelvar_test::AllocationCount(), beforeInstance)
        << "the counter does not see the plugin's allocations";

    const Signal input = NoisySignal(60000, IsStereo(), 17);
    Signal output = input;
    const std::vector<uint32_t> blocks = RandomBlocks(19, 24);
    // Read only after the input, output and block list exist, since building them allocates.
    // RunInBlocks can't be used here for the same reason: the Signal it returns needs memory.
    const long before = pelvar_test::AllocationCount();
    size_t done = 0;
    for (size_t b = 0; done < input.Frames(); b = (b + 1) % blocks.size()) {
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(blocks[b], input.Frames() - done));
        // The remainders of b mix the controls: block 4 has strength 0.8, mode 4 and processing
        // on, block 5 strength 0.8, mode 2 and bypass, block 9 strength 0.3, mode 4 and bypass.
        plugin->SetStrength(b % 3 == 0 ? 0.3f : 0.8f);
        plugin->SetMode(static_cast<float>(b % 5 == 4 ? 4 : b % 3));
        plugin->SetEnabled(b % 4 != 1);
        plugin->Run(&input.left[done], IsStereo() ? &input.right[done] : nullptr,
                    &output.left[done], IsStereo() ? &output.right[done] : nullptr, n);
        done += n;
    }
    EXPECT_EQ(pelvar_test::AllocationCount(), before);
}

// googletest makes these part of the test names, so they must be unique and consist of letters,
// digits and underscores.
std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, PluginTest, ::testing::ValuesIn(kVariants), VariantName);

// Every whole rate from 8000 to 192000 Hz: at the engine's own rates the library's latency, at
// the others the conversion's (figures from the README), with an impulse coming out there.
TEST(PluginRates, InstantiateTakesAnyRateAndReportsItsLatency) {
    struct RateCase {
        double rateHz;
        int32_t latencyFrames;
    };
    const RateCase cases[] = {
        {8000, 630},   {32000, 2247}, {44100, kLatencyFrames}, {48000, kLatencyFrames},
        {88200, 6107}, {96000, 6648}, {192000, 13294}};
    constexpr size_t kImpulseAt = 1001;
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        for (const RateCase& c : cases) {
            SCOPED_TRACE(c.rateHz);
            PluginInstance plugin(variant, c.rateHz);
            ASSERT_TRUE(plugin.IsValid());
            EXPECT_EQ(plugin.Latency(), c.latencyFrames) << "after activate";
            Signal input;
            input.left.assign(kImpulseAt + c.latencyFrames + 500, 0.0f);
            input.left[kImpulseAt] = 0.5f;
            if (variant.isStereo) input.right = input.left;
            plugin.SetStrength(0.0f);
            const Signal output = RunInBlocks(plugin, input, {512});
            EXPECT_EQ(plugin.Latency(), c.latencyFrames) << "after a run";
            // One frame of tolerance, because after rate conversion the true peak can lie between
            // two frames. At 8000 Hz the expected place is 1001 + 630 = 1631, so 1630 to 1632
            // pass.
            EXPECT_NEAR(static_cast<double>(PeakFrame(output.left)),
                        static_cast<double>(kImpulseAt + c.latencyFrames), 1.0);
        }
        // Zero and the nearest whole rates outside the range. The loop above has already loaded
        // this variant, so an invalid instance here means that the rate was refused.
        for (double rate : {0.0, 7999.0, 192001.0}) {
            EXPECT_FALSE(PluginInstance(variant, rate).IsValid()) << rate << " Hz";
        }
    }
    // LV2 passes the rate as a double: a rate that is not a whole number is refused.
    EXPECT_FALSE(PluginInstance(kVariants[2], 44100.5).IsValid());
}

// The bypass (LV2's enabled port) passes the input through with the same latency while the
// engine keeps running, and crossfades both ways without a jump.
TEST(Lv2Bypass, KeepsTheLatencyAndCrossfadesBackToTheLibraryOutput) {
    for (const Variant& variant : {kVariants[2], kVariants[3]}) {
        SCOPED_TRACE(variant.name);
        const bool isStereo = variant.isStereo;
        constexpr uint32_t kBlock = 480;
        constexpr size_t kEnableAt = 60 * kBlock;
        const Signal input = NoisySignal(100 * kBlock, isStereo, 31);
        PluginInstance plugin(variant, 48000);
        ASSERT_TRUE(plugin.IsValid());
        Signal output;
        output.left.assign(input.Frames(), 0.0f);
        if (isStereo) output.right.assign(input.Frames(), 0.0f);
        for (size_t done = 0; done < input.Frames(); done += kBlock) {
            plugin.SetEnabled(done >= kEnableAt);
            plugin.Run(&input.left[done], isStereo ? &input.right[done] : nullptr,
                       &output.left[done], isStereo ? &output.right[done] : nullptr, kBlock);
        }
        EXPECT_EQ(plugin.Latency(), kLatencyFrames);

        // Strength 0.5 and mode 0 are the harness defaults, as this test sets neither. The library
        // gets the input from frame 0, so equality after the fade also shows that the engine was
        // fed during the bypass.
        const Signal library = LibraryStream(input, 48000, 0.5f, 0);
        ASSERT_FALSE(library.left.empty());
        constexpr size_t kFadeFrames = 512;
        for (int c = 0; c < (isStereo ? 2 : 1); ++c) {
            const std::vector<float>& in = c == 0 ? input.left : input.right;
            const std::vector<float>& out = c == 0 ? output.left : output.right;
            const std::vector<float>& wet = c == 0 ? library.left : library.right;
            for (size_t i = kLatencyFrames; i < kEnableAt; ++i) {
                ASSERT_EQ(out[i], in[i - kLatencyFrames]) << "bypassed, frame " << i;
            }
            for (size_t i = kEnableAt; i < kEnableAt + kFadeFrames; ++i) {
                // Both stem from the same input frame: at output frame 28800 dry is in[25567] and
                // processed is wet[26241], and the 674 frames between the indexes are the engine's
                // own delay.
                const float dry = in[i - kLatencyFrames], processed = wet[i - kPrimingFrames];
                // A mix of two values lies between them, so the check sets bounds and leaves the
                // fade's curve open; 1e-6 allows for rounding.
                ASSERT_GE(out[i], std::min(dry, processed) - 1e-6f) << "fading, frame " << i;
                ASSERT_LE(out[i], std::max(dry, processed) + 1e-6f) << "fading, frame " << i;
            }
            for (size_t i = kEnableAt + kFadeFrames; i < out.size(); ++i) {
                ASSERT_EQ(out[i], wet[i - kPrimingFrames]) << "enabled, frame " << i;
            }
        }
    }
}

}  // namespace
}  // namespace pelvar_plugin_test
