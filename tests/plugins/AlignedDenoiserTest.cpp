// The plugins' audio core at every host rate: the priming of its output queue is the smallest
// that never runs dry, at the engine's own rates and through the converters at all others;
// an impulse comes out at the reported latency whatever the block sizes; the bypass keeps that
// latency; bad float input is made safe before anything sees it; the audio path allocates
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "pelvar/pelvar.h"
#include "plugins/common/AlignedDenoiser.h"
#include "support/AllocationCounter.h"

namespace {

using pelvar_plugins::AlignedDenoiser;
using pelvar_plugins::LatencyFramesAt;

struct DenoiserDeleter {
    void operator()(AlignedDenoiser* d) const { AlignedDenoiser::Destroy(d); }
};
using DenoiserPtr = std::unique_ptr<AlignedDenoiser, DenoiserDeleter>;

DenoiserPtr Make(double rateHz) {
    DenoiserPtr denoiser(AlignedDenoiser::Create(rateHz));
    EXPECT_TRUE(denoiser) << rateHz << " Hz";
    return denoiser;
}

std::vector<uint32_t> RandomBlocks(uint32_t seed, size_t count, uint32_t largest) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> size(1, largest);
    std::vector<uint32_t> blocks(count);
    for (uint32_t& b : blocks) b = size(random);
    return blocks;
}

// Runs a quiet signal (one 16-bit step: digital silence would not start the stream) through
// in blocks of the given sizes; returns the fewest engine-rate frames left queued after any
// run, and in *highest the most.
int32_t LowestQueue(AlignedDenoiser& denoiser, const std::vector<uint32_t>& blocks,
                    int32_t* highest = nullptr) {
    std::vector<float> in(20000, 1.0f / 32768.0f), out(20000);
    int32_t lowest = denoiser.QueuedFrames();
    int32_t most = lowest;
    for (uint32_t n : blocks) {
        denoiser.Run(in.data(), in.data(), out.data(), out.data(), n);
        lowest = std::min(lowest, denoiser.QueuedFrames());
        most = std::max(most, denoiser.QueuedFrames());
    }
    if (highest) *highest = most;
    return lowest;
}

// Stereo float audio, one vector per channel.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Runs `input` through in blocks of the given sizes (repeated until the input is used up).
Stereo RunInBlocks(AlignedDenoiser& denoiser, const Stereo& input,
                   const std::vector<uint32_t>& blocks) {
    Stereo output{std::vector<float>(input.left.size()), std::vector<float>(input.left.size())};
    size_t done = 0;
    for (size_t b = 0; done < input.left.size(); b = (b + 1) % blocks.size()) {
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(blocks[b], input.left.size() - done));
        denoiser.Run(&input.left[done], &input.right[done], &output.left[done], &output.right[done],
                     n);
        done += n;
    }
    return output;
}

size_t PeakFrame(const std::vector<float>& samples) {
    size_t peak = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > std::fabs(samples[peak])) peak = i;
    }
    return peak;
}

// Seeded tones and noise, within full scale.
Stereo NoisyTones(size_t frames, int32_t rateHz, uint32_t seed, double noiseLevel = 0.05) {
    std::mt19937 random(seed);
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rateHz;
        const double noise = static_cast<double>(random()) / 4294967296.0 - 0.5;
        s.left[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t) + noiseLevel * noise);
        s.right[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 1250 * t) + noiseLevel * noise);
    }
    return s;
}

TEST(AlignedDenoiser, LatencyIsTheLibrarysAtItsRatesAndGrowsWithTheConversionElsewhere) {
    EXPECT_EQ(LatencyFramesAt(44100), PELVAR_STREAM_LATENCY_PAIRS);
    EXPECT_EQ(LatencyFramesAt(48000), PELVAR_STREAM_LATENCY_PAIRS);
    // The figures the README states: (3233 + T_out / 2) * R / 48000 + T_in / 2, rounded.
    EXPECT_EQ(LatencyFramesAt(96000), 6648);
    EXPECT_EQ(LatencyFramesAt(88200), 6107);
    EXPECT_EQ(LatencyFramesAt(32000), 2247);
    int32_t largest = 0;
    for (int32_t rate = pelvar_plugins::kMinRateHz; rate <= pelvar_plugins::kMaxRateHz; ++rate) {
        largest = std::max(largest, LatencyFramesAt(rate));
    }
    EXPECT_EQ(largest, AlignedDenoiser::kMaxLatencyFrames);
    for (int32_t rate : {8000, 32000, 44100, 48000, 88200, 96000, 192000}) {
        DenoiserPtr denoiser = Make(rate);
        ASSERT_TRUE(denoiser);
        EXPECT_EQ(denoiser->LatencyFrames(), LatencyFramesAt(rate)) << rate;
    }
}

TEST(AlignedDenoiser, AcceptsEveryWholeRateFrom8000To192000Hz) {
    for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 176400.0, 192000.0,
                        8001.0, 191999.0}) {
        EXPECT_TRUE(AlignedDenoiser::IsSupportedRate(rate)) << rate;
    }
    for (double rate :
         {0.0, 7999.0, 192001.0, 44100.5, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(AlignedDenoiser::IsSupportedRate(rate)) << rate;
        EXPECT_EQ(AlignedDenoiser::Create(rate), nullptr) << rate;
    }
}

TEST(AlignedDenoiser, WorstBlockSequenceEmptiesThePrimedQueueExactly) {
    DenoiserPtr denoiser = Make(48000);
    ASSERT_TRUE(denoiser);
    EXPECT_EQ(denoiser->QueuedFrames(), AlignedDenoiser::kPrimingFrames);
    // 2560 pairs leave the engine exactly 512 queued; 511 more complete no hop.
    EXPECT_EQ(LowestQueue(*denoiser, {2560, 511}), 0);
    EXPECT_EQ(denoiser->UnderrunFrames(), 0);

    // One-frame blocks reach the same shortfall by another road: the engine then holds more
    // than its reserve only just after each hop.
    DenoiserPtr single = Make(44100);
    ASSERT_TRUE(single);
    EXPECT_EQ(LowestQueue(*single, std::vector<uint32_t>(5000, 1)), 0);
    EXPECT_EQ(single->UnderrunFrames(), 0);

    // Through the converters the same priming is just enough: at 96000 Hz, 5120 host frames
    // give the engine 2560, and 1022 more give it 511 while the converter back takes 3071.
    DenoiserPtr converted = Make(96000);
    ASSERT_TRUE(converted);
    EXPECT_EQ(LowestQueue(*converted, {5120, 1022}), 0);
    EXPECT_EQ(converted->UnderrunFrames(), 0);
}

TEST(AlignedDenoiser, QueueNeverRunsDryForRandomBlockSequences) {
    // Small blocks, large blocks, and mixtures, beyond the largest single chunk: at the
    // engine's own rate, and shorter runs at converted rates of every kind.
    struct RunCase {
        int32_t rateHz;
        uint32_t seed;
        size_t blocks;
        uint32_t largest;
    };
    std::vector<RunCase> cases;
    for (uint32_t seed : {1u, 2u, 3u, 4u})
        cases.push_back({44100, seed, seed % 2 ? 40u : 400u, seed % 2 ? 12000u : 700u});
    for (int32_t rate : {8000, 32000, 88200, 96000, 192000, 8001}) {
        cases.push_back({rate, 5, 12, 12000});
        cases.push_back({rate, 6, 200, 700});
    }
    for (const RunCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rateHz << " Hz, seed " << c.seed);
        DenoiserPtr denoiser = Make(c.rateHz);
        ASSERT_TRUE(denoiser);
        int32_t highest = 0;
        LowestQueue(*denoiser, RandomBlocks(c.seed, c.blocks, c.largest), &highest);
        EXPECT_EQ(denoiser->UnderrunFrames(), 0);
        // Nor does it overfill: between runs the engine has returned no more than it was
        // given, and the converter back lags the converter in by at most 48000 / R rounded up.
        const int32_t lag = pelvar_plugins::IsConvertedRate(c.rateHz)
                                ? (pelvar_plugins::kEngineRateHz + c.rateHz - 1) / c.rateHz
                                : 0;
        EXPECT_LE(highest, AlignedDenoiser::kPrimingFrames + lag);
    }
}

TEST(AlignedDenoiser, ImpulseComesOutAtTheReportedLatencyWhateverTheBlockSizes) {
    const std::vector<std::vector<uint32_t>> blockCases = {
        {1}, {64}, {512}, {4096}, RandomBlocks(7, 64, 9000)};
    constexpr size_t kLeftAt = 6001, kRightAt = 6390;
    for (int32_t rate : {96000, 88200, 32000}) {
        DenoiserPtr probe = Make(rate);
        ASSERT_TRUE(probe);
        const size_t latency = static_cast<size_t>(probe->LatencyFrames());
        Stereo input{std::vector<float>(kRightAt + latency + 3000, 0.0f), {}};
        input.right = input.left;
        input.left[kLeftAt] = 0.5f;
        input.right[kRightAt] = -0.25f;
        for (const std::vector<uint32_t>& blocks : blockCases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << blocks[0]);
            DenoiserPtr denoiser = Make(rate);
            ASSERT_TRUE(denoiser);
            // At strength 0 what comes out is the filter bank's own response, centred on the
            // delay; at higher strengths a lone click in silence is taken for noise and removed.
            denoiser->SetStrength(0.0f);
            const Stereo output = RunInBlocks(*denoiser, input, blocks);
            EXPECT_NEAR(static_cast<double>(PeakFrame(output.left)), kLeftAt + latency, 1.0);
            EXPECT_NEAR(static_cast<double>(PeakFrame(output.right)), kRightAt + latency, 1.0);
            EXPECT_GT(output.left[PeakFrame(output.left)], 0.1f);
            EXPECT_LT(output.right[PeakFrame(output.right)], -0.05f);
            EXPECT_EQ(denoiser->UnderrunFrames(), 0);
        }
    }
}

// At strength 0 a converted stream is the input again, one latency later: the converters
// and the filter bank pass audio in their passbands nearly untouched.
TEST(AlignedDenoiser, ConvertedStreamAtStrengthZeroIsTheInputOneLatencyLater) {
    for (int32_t rate : {96000, 192000}) {  // whole-frame latencies
        SCOPED_TRACE(rate);
        DenoiserPtr denoiser = Make(rate);
        ASSERT_TRUE(denoiser);
        denoiser->SetStrength(0.0f);
        // The tones only: white noise reaches beyond the converters' passband.
        const Stereo tones = NoisyTones(static_cast<size_t>(rate), rate, 3, 0.0);
        const Stereo output = RunInBlocks(*denoiser, tones, {480});
        const size_t latency = static_cast<size_t>(denoiser->LatencyFrames());
        // The output against the input one latency earlier: their gain, and what is left once
        // that gain is taken out (it grows fast with any misalignment: one frame's shift at
        // 96000 Hz would leave about -26 dB).
        double cross = 0, energy = 0, outEnergy = 0;
        for (size_t i = latency + rate / 4; i < tones.left.size(); ++i) {
            for (int c = 0; c < 2; ++c) {
                const double in = (c == 0 ? tones.left : tones.right)[i - latency];
                const double out = (c == 0 ? output.left : output.right)[i];
                cross += in * out;
                energy += in * in;
                outEnergy += out * out;
            }
        }
        const double gain = cross / energy;
        const double residual = outEnergy - 2 * gain * cross + gain * gain * energy;
        // Measured: -0.207 dB (the filter bank's loss at strength 0), residual -79 dB.
        EXPECT_NEAR(20 * std::log10(gain), -0.2, 0.1);
        EXPECT_LT(10 * std::log10(residual / energy), -70.0);
    }
}

// Restart (the hosts' activate) forgets the previous stream in the converters as well.
TEST(AlignedDenoiser, RestartStartsAFreshStreamAtConvertedRates) {
    for (int32_t rate : {96000, 32000}) {
        SCOPED_TRACE(rate);
        const Stereo first = NoisyTones(40000, rate, 21), second = NoisyTones(40000, rate, 22);
        const std::vector<uint32_t> blocks = {700, 4096, 33};
        DenoiserPtr reused = Make(rate), fresh = Make(rate);
        ASSERT_TRUE(reused && fresh);
        RunInBlocks(*reused, first, blocks);
        reused->Restart();
        const Stereo again = RunInBlocks(*reused, second, blocks);
        const Stereo expected = RunInBlocks(*fresh, second, blocks);
        EXPECT_EQ(again.left, expected.left);
        EXPECT_EQ(again.right, expected.right);
    }
}

TEST(AlignedDenoiser, BypassKeepsTheLatencyAtConvertedRates) {
    for (int32_t rate : {96000, 32000, 88200}) {
        SCOPED_TRACE(rate);
        DenoiserPtr denoiser = Make(rate);
        ASSERT_TRUE(denoiser);
        denoiser->SetEnabled(false);
        denoiser->Restart();
        const Stereo input = NoisyTones(30000, rate, 5);
        const Stereo output = RunInBlocks(*denoiser, input, RandomBlocks(3, 20, 3000));
        const size_t latency = static_cast<size_t>(denoiser->LatencyFrames());
        for (size_t i = 0; i < input.left.size(); ++i) {
            const float left = i < latency ? 0.0f : input.left[i - latency];
            const float right = i < latency ? 0.0f : input.right[i - latency];
            ASSERT_EQ(output.left[i], left) << i;
            ASSERT_EQ(output.right[i], right) << i;
        }
    }
}

// The input rule: what is not finite or below -400 dBFS becomes 0, what is beyond full scale is
// clipped, before anything sees it. A stream with such samples gives exactly the output of
// the stream with them replaced so, finite and within full scale throughout.
TEST(AlignedDenoiser, BadFloatsAreMadeSafeBeforeAnythingSeesThem) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Bad {
        float value;
        float safe;
    };
    const Bad bad[] = {{kNan, 0.0f},    {kInf, 0.0f},        {-kInf, 0.0f},        {1e30f, 1.0f},
                       {-1e30f, -1.0f}, {FLT_MIN / 4, 0.0f}, {-FLT_MIN / 8, 0.0f}, {1.5f, 1.0f},
                       {3e-21f, 0.0f},  {-1e-30f, 0.0f}};
    for (int32_t rate : {48000, 96000}) {
        for (bool isEnabled : {true, false}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << (isEnabled ? "on" : "bypassed"));
            const Stereo clean = NoisyTones(static_cast<size_t>(rate) * 2, rate, 9);
            Stereo dirty = clean, expected = clean;
            // Bursts of each kind in the first half second, single samples and runs.
            for (size_t k = 0; k < 400; ++k) {
                const Bad& b = bad[k % (sizeof(bad) / sizeof(bad[0]))];
                const size_t at = 1000 + k * 53 + (k % 7 == 0 ? 0 : k % 5);
                const size_t run = k % 9 == 0 ? 300 : 1;
                for (size_t i = at; i < at + run; ++i) {
                    std::vector<float>& channel = k % 3 == 0 ? dirty.right : dirty.left;
                    std::vector<float>& safe = k % 3 == 0 ? expected.right : expected.left;
                    channel[i] = b.value;
                    safe[i] = b.safe;
                }
            }
            const std::vector<uint32_t> blocks = RandomBlocks(rate, 30, 2000);
            DenoiserPtr denoiser = Make(rate);
            DenoiserPtr reference = Make(rate);
            ASSERT_TRUE(denoiser && reference);
            denoiser->SetEnabled(isEnabled);
            reference->SetEnabled(isEnabled);
            denoiser->Restart();
            reference->Restart();
            const Stereo out = RunInBlocks(*denoiser, dirty, blocks);
            const Stereo want = RunInBlocks(*reference, expected, blocks);
            for (size_t i = 0; i < out.left.size(); ++i) {
                for (float s : {out.left[i], out.right[i]}) {
                    ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f) << "frame " << i;
                }
            }
            EXPECT_EQ(out.left, want.left);
            EXPECT_EQ(out.right, want.right);

            // And it recovers: in the last half second, once the bursts are a second behind,
            // the output is as loud as the clean stream's, within 1 dB.
            DenoiserPtr cleanRun = Make(rate);
            ASSERT_TRUE(cleanRun);
            cleanRun->SetEnabled(isEnabled);
            cleanRun->Restart();
            const Stereo cleanOut = RunInBlocks(*cleanRun, clean, blocks);
            double energy = 0, cleanEnergy = 0;
            for (size_t i = out.left.size() - rate / 2; i < out.left.size(); ++i) {
                energy += out.left[i] * out.left[i] + out.right[i] * out.right[i];
                cleanEnergy +=
                    cleanOut.left[i] * cleanOut.left[i] + cleanOut.right[i] * cleanOut.right[i];
            }
            EXPECT_NEAR(10 * std::log10(energy / cleanEnergy), 0.0, 1.0);
        }
    }
}

TEST(AlignedDenoiser, RunAllocatesNothingAtAnyRate) {
    for (int32_t rate : {48000, 96000, 8000, 8001}) {
        SCOPED_TRACE(rate);
        DenoiserPtr denoiser = Make(rate);
        ASSERT_TRUE(denoiser);
        const Stereo input = NoisyTones(40000, rate, 17);
        Stereo output = input;
        const std::vector<uint32_t> blocks = RandomBlocks(19, 24, 9000);
        const long before = pelvar_test::AllocationCount();
        size_t done = 0;
        for (size_t b = 0; done < input.left.size(); b = (b + 1) % blocks.size()) {
            const uint32_t n =
                static_cast<uint32_t>(std::min<size_t>(blocks[b], input.left.size() - done));
            denoiser->SetStrength(b % 3 == 0 ? 0.3f : 0.8f);
            denoiser->SetMode(static_cast<float>(b % 5 == 4 ? 4 : b % 3));
            denoiser->SetEnabled(b % 4 != 1);
            denoiser->Run(&input.left[done], b % 2 ? &input.right[done] : nullptr,
                          &output.left[done], b % 2 ? &output.right[done] : nullptr, n);
            done += n;
        }
        EXPECT_EQ(pelvar_test::AllocationCount(), before);
    }
}

}  // namespace
