// The tracked mode's contract, through the public interface: SetMode(8) reads back 8 and Init
// returns to mode 0; strength 0 gives exactly mode 0's output at strength 0 (the filter bank's
// pass-through); the output energy falls as the strength rises; switching modes while streaming
// does not click; in steady noise its gains flicker less than mode 0's; streaming allocates
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "pelvar/pelvar.h"
#include "support/AllocationCounter.h"
#include "support/HostDriver.h"

namespace {

using pelvar_test::HostDriver;

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kRate = 48000;
constexpr int32_t kHop = 512;

// Interleaved stereo: reddish noise on both channels (different seeds) and, from `toneFrom` on,
// a harmonic tone that comes and goes every 0.6 s.
std::vector<int16_t> NoisyInput(int32_t pairs, int32_t toneFrom, double noiseRms = 300.0) {
    std::vector<int16_t> out(2 * static_cast<size_t>(pairs));
    for (int32_t c = 0; c < 2; ++c) {
        std::mt19937 random(11 + c);
        std::normal_distribution<double> normal(0.0, 1.0);
        double red = 0.0;
        for (int32_t i = 0; i < pairs; ++i) {
            const double w = normal(random);
            red = 0.98 * red + w;
            double v = noiseRms * (0.2 * red + 0.5 * w);
            if (i >= toneFrom && (i / 28800) % 2 == 1) {
                for (int32_t h = 1; h <= 6; ++h) {
                    v += 2500.0 * std::sin(2.0 * kPi * (170.0 + 30.0 * c) * h * i / kRate) / h;
                }
            }
            out[2 * static_cast<size_t>(i) + c] =
                static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(v))));
        }
    }
    return out;
}

std::vector<int16_t> Process(const std::vector<int16_t>& input, int32_t mode, float strength,
                             int32_t block = kHop) {
    HostDriver host(kRate, strength);
    host.Engine()->SetMode(mode);
    const int32_t pairs = static_cast<int32_t>(input.size() / 2);
    for (int32_t at = 0; at < pairs; at += block) {
        host.Push(input.data() + 2 * static_cast<size_t>(at), std::min(block, pairs - at));
    }
    return host.Output();
}

int32_t ModeOf(PelvarAPI& engine) {
    int32_t mode = -1;
    engine.GetMode(&mode);
    return mode;
}

double Energy(const std::vector<int16_t>& x, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

TEST(TrackedMode, ReadsBackEightAndInitReturnsToModeZero) {
    HostDriver host(kRate);
    PelvarAPI& engine = *host.Engine();
    EXPECT_EQ(engine.SetMode(PELVAR_MODE_TRACKED), 0);
    EXPECT_EQ(ModeOf(engine), 8);
    engine.SetMode(3);  // not a mode: changes nothing
    EXPECT_EQ(ModeOf(engine), 8);
    host.Push(4000);
    engine.Reset();  // keeps the mode
    EXPECT_EQ(ModeOf(engine), 8);
    for (int32_t mode : {0, 1, 2, 4}) {
        engine.SetMode(8);
        engine.SetMode(mode);
        EXPECT_EQ(ModeOf(engine), mode == 4 ? 0 : mode);
    }
    engine.SetMode(8);
    ASSERT_EQ(engine.Init(2, 16, 44100), 0);
    EXPECT_EQ(ModeOf(engine), 0);

    // After Init the engine really works in mode 0: the same output as a new engine's.
    const std::vector<int16_t> input = NoisyInput(3 * kRate, kRate);
    auto fresh = [&](bool trackedBeforeInit) {
        HostDriver h(kRate, 0.6f);
        if (trackedBeforeInit) {
            h.Engine()->SetMode(8);
            h.Engine()->Init(2, 16, kRate);
            h.Engine()->SetLevel(0.6f);
        }
        h.Push(input.data(), static_cast<int32_t>(input.size() / 2));
        return h.Output();
    };
    EXPECT_EQ(fresh(true), fresh(false));
}

TEST(TrackedMode, StrengthZeroGivesModeZerosPassThroughExactly) {
    const std::vector<int16_t> input = NoisyInput(4 * kRate, kRate);
    for (int32_t block : {512, 3001}) {
        SCOPED_TRACE(block);
        EXPECT_EQ(Process(input, 8, 0.0f, block), Process(input, 0, 0.0f, block));
    }
}

// On a quiet and on a loud noise (the tone the same), and through the steps of 0.05 near the
// default too.
TEST(TrackedMode, OutputEnergyFallsAsTheStrengthRises) {
    for (double noiseRms : {300.0, 3000.0}) {
        const std::vector<int16_t> input = NoisyInput(5 * kRate, 2 * kRate, noiseRms);
        double previous = 0.0;
        for (int32_t step = 0; step <= 20; ++step) {
            const float strength = 0.05f * static_cast<float>(step);
            const double energy = Energy(Process(input, 8, strength), 0);
            if (step % 4 == 0) {
                std::printf("[figure] noise rms %.0f, strength %.2f: output energy %.2f dB\n",
                            noiseRms, static_cast<double>(strength), 10.0 * std::log10(energy));
            }
            if (step > 0) {
                EXPECT_LT(energy, previous) << "noise " << noiseRms << " strength " << strength;
            }
            previous = energy;
        }
    }
}

// A loud steady hum (100 Hz and its second harmonic) over faint noise: the tracked mode learns
// the hum as noise and takes it down by about 20 dB, mode 0 leaves it. The mode switches
// 0 -> 8 -> 0 -> 8 while blocks of 700 pairs stream, so some switches fall inside a hop. A
// step of the hum's gain would show as a burst of the output's second difference (its
// high-frequency content) near the switch; it must stay within the largest value of the
// steady stretches of either mode.
TEST(TrackedMode, SwitchingModesMidStreamDoesNotClick) {
    const int32_t pairs = 16 * kRate;
    std::vector<int16_t> input(2 * static_cast<size_t>(pairs));
    std::mt19937 random(5);
    std::normal_distribution<double> faint(0.0, 30.0);
    for (int32_t i = 0; i < pairs; ++i) {
        const double hum = 8000.0 * std::sin(2.0 * kPi * 100.0 * i / kRate) +
                           3000.0 * std::sin(2.0 * kPi * 200.0 * i / kRate + 1.0);
        for (int32_t c = 0; c < 2; ++c) {
            input[2 * static_cast<size_t>(i) + c] =
                static_cast<int16_t>(std::lround(hum + faint(random)));
        }
    }
    const int32_t block = 700;
    const int32_t switches[] = {4 * kRate, 8 * kRate, 12 * kRate};
    HostDriver host(kRate, 0.7f);
    int32_t next = 0;
    int32_t mode = 0;
    for (int32_t at = 0; at < pairs; at += block) {
        if (next < 3 && at >= switches[next]) {
            mode = mode == 0 ? 8 : 0;
            host.Engine()->SetMode(mode);
            ++next;
        }
        host.Push(input.data() + 2 * static_cast<size_t>(at), std::min(block, pairs - at));
    }
    const std::vector<int16_t>& out = host.Output();
    const int32_t delay = PELVAR_DELAY_PAIRS;
    auto peak = [&](int32_t from, int32_t to) {  // input-time pair range
        double worst = 0.0;
        for (int32_t i = from + delay; i < to + delay && 2 * (i + 1) < static_cast<int>(out.size());
             ++i) {
            if (i < 2) continue;
            for (int32_t c = 0; c < 2; ++c) {
                const double d = static_cast<double>(out[2 * i + c]) - 2.0 * out[2 * (i - 1) + c] +
                                 out[2 * (i - 2) + c];
                worst = std::max(worst, std::fabs(d));
            }
        }
        return worst;
    };
    const double steady = std::max(
        {peak(2 * kRate, 4 * kRate - 2 * block), peak(5 * kRate, 8 * kRate - 2 * block),
         peak(9 * kRate, 12 * kRate - 2 * block), peak(13 * kRate, 16 * kRate - kRate / 2)});
    for (int32_t s : switches) {
        const double around = peak(s - 2 * block, s + 4 * kHop + 2 * block);
        std::printf("[figure] switch at %d s: largest second difference %.0f, steady %.0f\n",
                    s / kRate, around, steady);
        EXPECT_LE(around, 1.1 * steady) << "switch at " << s / kRate << " s";
    }
}

// Musical noise shows as gains that flicker from frame to frame. In steady noise, each FFT
// bin's output-to-input power ratio (in dB) varies less over the frames in the tracked mode
// than in mode 0 (the mean over the bins up to 8 kHz of its standard deviation).
TEST(TrackedMode, GainsFlickerLessInNoiseThanModeZero) {
    const int32_t pairs = 10 * kRate;
    const std::vector<int16_t> input = NoisyInput(pairs, pairs);
    auto spread = [&](const std::vector<int16_t>& out) {
        constexpr int32_t kFrame = 1024;
        constexpr int32_t kBins = 170;  // up to 8 kHz
        std::vector<std::vector<double>> db(kBins);
        std::vector<std::complex<double>> twiddle(kFrame);
        for (int32_t i = 0; i < kFrame; ++i) twiddle[i] = std::polar(1.0, -2.0 * kPi * i / kFrame);
        for (int32_t at = 3 * kRate; at + kFrame < pairs - 2 * kRate; at += kFrame / 2) {
            for (int32_t b = 1; b <= kBins; ++b) {
                std::complex<double> x = 0.0, y = 0.0;
                for (int32_t i = 0; i < kFrame; ++i) {
                    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / kFrame);
                    const std::complex<double> t = twiddle[(static_cast<int64_t>(b) * i) % kFrame];
                    x += w * static_cast<double>(input[2 * (at + i)]) * t;
                    y += w * static_cast<double>(out[2 * (at + i + PELVAR_DELAY_PAIRS)]) * t;
                }
                db[b - 1].push_back(10.0 *
                                    std::log10((std::norm(y) + 1e-3) / (std::norm(x) + 1e-3)));
            }
        }
        double sum = 0.0;
        for (const auto& v : db) {
            double mean = 0.0, sq = 0.0;
            for (double d : v) mean += std::max(-60.0, d) / v.size();
            for (double d : v) sq += (std::max(-60.0, d) - mean) * (std::max(-60.0, d) - mean);
            sum += std::sqrt(sq / v.size());
        }
        return sum / kBins;
    };
    const double tracked = spread(Process(input, 8, 0.5f));
    const double standard = spread(Process(input, 0, 0.5f));
    std::printf("[figure] gain spread in noise: tracked %.2f dB, mode 0 %.2f dB\n", tracked,
                standard);
    EXPECT_LT(tracked, standard);
}

TEST(TrackedMode, StreamingAllocatesNothing) {
    HostDriver host(44100);
    host.SetCollect(false);
    host.Engine()->SetMode(8);
    host.Push(777);  // sizes the driver's own buffers
    const long before = pelvar_test::AllocationCount();
    for (int32_t i = 0; i < 400; ++i) {
        if (i % 50 == 0) host.Engine()->SetMode(i % 100 == 0 ? 0 : 8);
        host.Engine()->SetLevel(static_cast<float>(i % 11) / 10.0f);
        host.Push(i % 2 ? 512 : 777);
    }
    EXPECT_EQ(pelvar_test::AllocationCount(), before);
}

}  // namespace
