// End-to-end noise reduction through the public interface only: synthetic stereo streams
// (steady white and pink noise; noise followed by a speech-like signal in the same noise) go
// through Process in 512-pair blocks, and the output is compared with what went in, aligned by
// the engine's fixed delay of 674 pairs. The tables hold the figures measured when the bounds
// were set, and every run must come within kMarginDb of them, so a regression in the gain rule,
// the threshold or the noise estimate fails here. Each run prints its figures ("[figure]").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "pelvar/pelvar.h"

namespace {

constexpr int32_t kDelayPairs = 674;
constexpr int32_t kBlockPairs = 512;
constexpr double kPi = 3.14159265358979323846;
constexpr double kNoiseRms = 1000.0;  // about -30 dB below full scale

// One channel of float samples in 16-bit scale.
using Channel = std::vector<double>;

struct StereoSignal {
    Channel noise[2];
    Channel clean[2];  // the wanted signal alone; zero for noise-only streams
};

Channel WhiteNoise(int32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, kNoiseRms);
    Channel out(count);
    for (double& x : out) x = normal(random);
    return out;
}

// Pink noise by summing octave-spaced random rows, row r renewed every 2^r samples (each row
// holds a -3 dB/octave share), scaled to kNoiseRms.
Channel PinkNoise(int32_t count, uint32_t seed) {
    constexpr int32_t kRows = 16;
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    double rows[kRows];
    double sum = 0.0;
    for (double& r : rows) {
        r = normal(random);
        sum += r;
    }
    Channel out(count);
    double power = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        // The row renewed at sample i is the number of trailing zeros of i (row 0 for odd i).
        int32_t row = 0;
        while (row < kRows - 1 && ((i >> row) & 1) == 0 && i != 0) ++row;
        sum -= rows[row];
        rows[row] = normal(random);
        sum += rows[row];
        out[i] = sum + normal(random);
        power += out[i] * out[i];
    }
    const double scale = kNoiseRms / std::sqrt(power / count);
    for (double& x : out) x *= scale;
    return out;
}

// A voiced, speech-like signal: syllables of 150-300 ms with a gliding fundamental between
// 100 and 240 Hz, harmonics up to about 4.5 kHz shaped by three formant peaks that move from
// syllable to syllable and a falling tilt, separated by pauses of 60-250 ms, with one longer
// pause of `longPauseSeconds` starting at `longPauseAt` seconds into the speech.
Channel SpeechLike(int32_t count, int32_t rateHz, uint32_t seed, double longPauseAt,
                   double longPauseSeconds) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    Channel out(count, 0.0);
    int32_t position = 0;
    double phase = 0.0;
    bool longPauseDone = false;
    while (position < count) {
        const int32_t length = static_cast<int32_t>((0.15 + 0.15 * uniform(random)) * rateHz);
        const double f0Start = 100.0 + 140.0 * uniform(random);
        const double f0End = f0Start * (0.8 + 0.4 * uniform(random));
        const double formant[3] = {300.0 + 500.0 * uniform(random),
                                   900.0 + 1300.0 * uniform(random),
                                   2500.0 + 500.0 * uniform(random)};
        const double attack = 0.03 * rateHz, release = 0.05 * rateHz;
        for (int32_t i = 0; i < length && position + i < count; ++i) {
            const double progress = static_cast<double>(i) / length;
            const double f0 = f0Start + (f0End - f0Start) * progress;
            phase += 2.0 * kPi * f0 / rateHz;
            double envelope = 1.0;
            if (i < attack) envelope = 0.5 - 0.5 * std::cos(kPi * i / attack);
            if (length - i < release) envelope = 0.5 - 0.5 * std::cos(kPi * (length - i) / release);
            double sample = 0.0;
            for (int32_t h = 1; h * f0 < 4500.0; ++h) {
                const double f = h * f0;
                double shape = 0.0;
                for (int32_t m = 0; m < 3; ++m) {
                    const double bandwidth = 80.0 + 40.0 * m;
                    const double offset = (f - formant[m]) / bandwidth;
                    shape += std::pow(0.5, m) / (1.0 + offset * offset);
                }
                sample += (0.05 + shape) / std::sqrt(h) * std::sin(h * phase);
            }
            out[position + i] = envelope * sample;
        }
        position += length;
        const double seconds = static_cast<double>(position) / rateHz;
        double pause = 0.06 + 0.19 * uniform(random);
        if (!longPauseDone && seconds >= longPauseAt) {
            pause = longPauseSeconds;
            longPauseDone = true;
        }
        position += static_cast<int32_t>(pause * rateHz);
    }
    return out;
}

double Power(const Channel& x, int32_t begin, int32_t end) {
    double sum = 0.0;
    for (int32_t i = begin; i < end; ++i) sum += x[i] * x[i];
    return sum / (end - begin);
}

// Runs the stream through a fresh engine and returns, per channel, the output aligned with the
// input: entry i is the processed counterpart of input pair i.
struct EngineRun {
    Channel aligned[2];
};

EngineRun RunEngine(const StereoSignal& signal, int32_t rateHz, int32_t mode, float strength) {
    const int32_t pairs = static_cast<int32_t>(signal.noise[0].size());
    std::vector<int16_t> input(2 * static_cast<size_t>(pairs));
    for (int32_t i = 0; i < pairs; ++i) {
        for (int32_t c = 0; c < 2; ++c) {
            const double x = std::round(signal.noise[c][i] + signal.clean[c][i]);
            input[2 * i + c] = static_cast<int16_t>(std::fmax(-32767.0, std::fmin(32767.0, x)));
        }
    }
    PelvarAPI* engine = GetPelvarDLL(nullptr);
    EngineRun run;
    if (engine == nullptr) {
        ADD_FAILURE() << "no engine";
        return run;
    }
    EXPECT_EQ(engine->Init(2, 16, rateHz), 0);
    EXPECT_EQ(engine->SetMode(mode), 0);
    EXPECT_EQ(engine->SetLevel(strength), 0);
    std::vector<int16_t> output(2 * kBlockPairs);
    std::vector<int16_t> returned;
    returned.reserve(input.size());
    for (int32_t first = 0; first + kBlockPairs <= pairs; first += kBlockPairs) {
        int32_t outCount = 0;
        engine->Process(&input[2 * static_cast<size_t>(first)], output.data(), 4 * kBlockPairs, 0,
                        &outCount);
        returned.insert(returned.end(), output.begin(), output.begin() + 2 * outCount);
    }
    PelvarDestroy(engine);
    const int32_t returnedPairs = static_cast<int32_t>(returned.size() / 2);
    for (int32_t c = 0; c < 2; ++c) {
        run.aligned[c].assign(pairs, 0.0);
        for (int32_t j = kDelayPairs; j < returnedPairs; ++j) {
            run.aligned[c][j - kDelayPairs] = returned[2 * static_cast<size_t>(j) + c];
        }
    }
    return run;
}

// Noise attenuation in dB over input pairs [begin, end): noise power in over power out.
double AttenuationDb(const StereoSignal& signal, const EngineRun& run, int32_t begin, int32_t end) {
    double in = 0.0, out = 0.0;
    for (int32_t c = 0; c < 2; ++c) {
        in += Power(signal.noise[c], begin, end);
        out += Power(run.aligned[c], begin, end);
    }
    return 10.0 * std::log10(in / std::fmax(out, 1e-12));
}

// Scale-invariant SNR of `estimate` against `reference` over [begin, end), both channels.
double SiSnrDb(const Channel* reference, const Channel* estimate, int32_t begin, int32_t end) {
    double target = 0.0, error = 0.0;
    for (int32_t c = 0; c < 2; ++c) {
        double dot = 0.0, energy = 0.0;
        for (int32_t i = begin; i < end; ++i) {
            dot += reference[c][i] * estimate[c][i];
            energy += reference[c][i] * reference[c][i];
        }
        const double scale = dot / energy;
        for (int32_t i = begin; i < end; ++i) {
            const double t = scale * reference[c][i];
            const double e = estimate[c][i] - t;
            target += t * t;
            error += e * e;
        }
    }
    return 10.0 * std::log10(target / std::fmax(error, 1e-12));
}

enum class Noise { kWhite, kPink };

StereoSignal SteadyNoise(Noise kind, int32_t pairs, uint32_t seed) {
    StereoSignal s;
    for (int32_t c = 0; c < 2; ++c) {
        s.noise[c] =
            kind == Noise::kWhite ? WhiteNoise(pairs, seed + c) : PinkNoise(pairs, seed + c);
        s.clean[c].assign(pairs, 0.0);
    }
    return s;
}

constexpr int32_t kModes[] = {0, 1, 2, 4};
constexpr float kStrengths[] = {0.25f, 0.5f, 1.0f};
// Each figure must stay within this much of what was measured when the bound was set.
constexpr double kMarginDb = 1.0;

using Figures = double[3][4];  // rows: strength 0.25, 0.5, 1; columns: mode 0, 1, 2, 4

// Strength 0 is transparent in every mode: the output is the input delayed by exactly 674
// pairs, up to the filter bank's own overall gain (about 0.978) and reconstruction error, and
// the same in all four modes. Measured SI-SNR against the input delayed by 674 pairs: 53.7 dB at
// both rates, 5 dB one pair off.
TEST(NoiseReductionTransparency, StrengthZeroReturnsTheInputDelayedBy674) {
    for (int32_t rateHz : {44100, 48000}) {
        const int32_t pairs = 2 * rateHz / kBlockPairs * kBlockPairs;
        StereoSignal signal = SteadyNoise(Noise::kPink, pairs, 31);
        const Channel speech = SpeechLike(pairs, rateHz, 9, 10.0, 0.0);
        Channel input[2];
        for (int32_t c = 0; c < 2; ++c) {
            input[c].resize(pairs);
            for (int32_t i = 0; i < pairs; ++i) {
                signal.clean[c][i] = 4.0 * speech[i];
                input[c][i] = std::round(signal.noise[c][i] + signal.clean[c][i]);
            }
        }
        const int32_t end = pairs - 2048 - kDelayPairs;
        EngineRun first;
        for (int32_t mode : kModes) {
            SCOPED_TRACE(testing::Message() << rateHz << " Hz, mode " << mode);
            const EngineRun run = RunEngine(signal, rateHz, mode, 0.0f);
            if (mode == kModes[0]) {
                first = run;
                // One pair early or late, the match is far worse.
                Channel early[2], late[2];
                for (int32_t c = 0; c < 2; ++c) {
                    early[c].assign(run.aligned[c].begin() + 1, run.aligned[c].end());
                    late[c].assign(pairs, 0.0);
                    std::copy(run.aligned[c].begin(), run.aligned[c].end() - 1,
                              late[c].begin() + 1);
                }
                const double exact = SiSnrDb(input, run.aligned, 0, end);
                std::printf(
                    "[figure] transparency %d Hz: SI-SNR %.2f dB, one pair off %.2f / %.2f dB\n",
                    rateHz, exact, SiSnrDb(input, early, 0, end - 1), SiSnrDb(input, late, 1, end));
                EXPECT_GT(exact, 52.5);
                EXPECT_LT(SiSnrDb(input, early, 0, end - 1), exact - 20.0);
                EXPECT_LT(SiSnrDb(input, late, 1, end), exact - 20.0);
            } else {
                for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(run.aligned[c], first.aligned[c]);
            }
        }
    }
}

// Steady noise: after a start-up of two seconds the attenuation must hold for the rest of the
// stream.
struct SteadyCase {
    const char* name;
    Noise kind;
    int32_t rateHz;
    Figures attenuationDb;  // measured
};

void RunSteady(const SteadyCase& c) {
    const int32_t pairs = 6 * c.rateHz / kBlockPairs * kBlockPairs;
    const StereoSignal signal = SteadyNoise(c.kind, pairs, 11);
    const int32_t begin = 2 * c.rateHz, end = pairs - 2048 - kDelayPairs;
    for (int32_t s = 0; s < 3; ++s) {
        for (int32_t m = 0; m < 4; ++m) {
            SCOPED_TRACE(testing::Message()
                         << c.name << " mode " << kModes[m] << " strength " << kStrengths[s]);
            const EngineRun run = RunEngine(signal, c.rateHz, kModes[m], kStrengths[s]);
            const double db = AttenuationDb(signal, run, begin, end);
            std::printf("[figure] steady %s | %d | %.2f | %.2f\n", c.name, kModes[m], kStrengths[s],
                        db);
            EXPECT_GE(db, c.attenuationDb[s][m] - kMarginDb);
        }
    }
}

// Pink noise keeps most of its power in the lowest subbands, far above the block threshold,
// which follows the median sample; only the low cut of mode 1 takes much of it away.
TEST(NoiseReductionSteady, White44100) {
    RunSteady({"white 44100",
               Noise::kWhite,
               44100,
               {{17.26, 17.58, 17.26, 16.33},
                {32.54, 34.07, 32.54, 29.30},
                {52.77, 53.50, 52.77, 43.92}}});
}
TEST(NoiseReductionSteady, White48000) {
    RunSteady({"white 48000",
               Noise::kWhite,
               48000,
               {{17.36, 17.68, 17.36, 16.38},
                {32.59, 34.15, 32.59, 29.35},
                {53.00, 53.67, 53.00, 45.12}}});
}
TEST(NoiseReductionSteady, Pink44100) {
    RunSteady({"pink 44100",
               Noise::kPink,
               44100,
               {{2.15, 9.25, 2.15, 1.99}, {2.89, 14.86, 2.89, 2.73}, {3.87, 21.65, 3.87, 3.74}}});
}
TEST(NoiseReductionSteady, Pink48000) {
    RunSteady({"pink 48000",
               Noise::kPink,
               48000,
               {{2.03, 9.28, 2.03, 1.89}, {2.72, 14.92, 2.72, 2.58}, {3.63, 21.66, 3.63, 3.51}}});
}

// Two seconds of noise, then speech-like syllables in the same noise. The noise is measured
// in the last second before the speech and in a long pause inside it; the speech by the
// scale-invariant SNR of the output against the clean signal.
struct SpeechCase {
    const char* name;
    Noise kind;
    int32_t rateHz;
    double snrDb;
    Figures noiseDb;  // measured attenuation before the speech
    Figures pauseDb;  // measured attenuation in the long pause
    Figures siSnrDb;  // measured SI-SNR of the output
};

void RunSpeech(const SpeechCase& c) {
    constexpr double kLeadSeconds = 2.0, kPauseAt = 2.5, kPauseSeconds = 0.8;
    const int32_t pairs = 7 * c.rateHz / kBlockPairs * kBlockPairs;
    const int32_t lead = static_cast<int32_t>(kLeadSeconds * c.rateHz);
    StereoSignal signal = SteadyNoise(c.kind, pairs, 23);
    const Channel speech = SpeechLike(pairs - lead, c.rateHz, 5, kPauseAt, kPauseSeconds);
    // Level the speech to the wanted SNR over the whole speech section, pauses included.
    const double scale = std::sqrt(kNoiseRms * kNoiseRms * std::pow(10.0, c.snrDb / 10.0) /
                                   Power(speech, 0, static_cast<int32_t>(speech.size())));
    for (int32_t ch = 0; ch < 2; ++ch) {
        for (int32_t i = lead; i < pairs; ++i) signal.clean[ch][i] = scale * speech[i - lead];
    }
    // Locate the long pause: the longest run of clean zeros after the lead.
    int32_t pauseBegin = 0, pauseEnd = 0;
    for (int32_t i = lead, run = 0; i < pairs; ++i) {
        run = signal.clean[0][i] == 0.0 ? run + 1 : 0;
        if (run > pauseEnd - pauseBegin) {
            pauseBegin = i - run + 1;
            pauseEnd = i + 1;
        }
    }
    // Leave out the edges, where the filter bank smears the syllables into the pause.
    pauseBegin += c.rateHz / 20;
    pauseEnd -= c.rateHz / 20;
    ASSERT_GT(pauseEnd - pauseBegin, c.rateHz / 2);
    const int32_t end = pairs - 2048 - kDelayPairs;
    Channel noisy[2];
    for (int32_t ch = 0; ch < 2; ++ch) {
        noisy[ch].resize(pairs);
        for (int32_t i = 0; i < pairs; ++i) {
            noisy[ch][i] = signal.clean[ch][i] + signal.noise[ch][i];
        }
    }
    const double inputSiSnr = SiSnrDb(signal.clean, noisy, lead, end);
    EXPECT_NEAR(inputSiSnr, c.snrDb, 0.5);
    for (int32_t s = 0; s < 3; ++s) {
        for (int32_t m = 0; m < 4; ++m) {
            SCOPED_TRACE(testing::Message()
                         << c.name << " mode " << kModes[m] << " strength " << kStrengths[s]);
            const EngineRun run = RunEngine(signal, c.rateHz, kModes[m], kStrengths[s]);
            const double noiseDb = AttenuationDb(signal, run, lead - c.rateHz, lead);
            const double pauseDb = AttenuationDb(signal, run, pauseBegin, pauseEnd);
            const double outputSiSnr = SiSnrDb(signal.clean, run.aligned, lead, end);
            std::printf("[figure] speech %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f\n", c.name,
                        kModes[m], kStrengths[s], noiseDb, pauseDb, inputSiSnr, outputSiSnr);
            EXPECT_GE(noiseDb, c.noiseDb[s][m] - kMarginDb);
            EXPECT_GE(pauseDb, c.pauseDb[s][m] - kMarginDb);
            EXPECT_GE(outputSiSnr, c.siSnrDb[s][m] - kMarginDb);
            // Without the low cut, which also takes away the voices' fundamentals, the speech
            // comes out cleaner than it went in.
            if (kModes[m] != 1) {
                EXPECT_GT(outputSiSnr, inputSiSnr);
            }
        }
    }
}

TEST(NoiseReductionSpeech, White5dB44100) {
    RunSpeech(
        {"5 dB white 44100",
         Noise::kWhite,
         44100,
         5.0,
         {{17.08, 17.39, 17.08, 16.05}, {32.49, 33.90, 32.49, 28.86}, {50.49, 51.74, 50.49, 43.06}},
         {{18.24, 18.60, 18.24, 16.65}, {33.70, 35.16, 33.70, 29.85}, {43.80, 46.21, 43.80, 41.22}},
         {{15.20, 12.25, 15.20, 15.09}, {13.80, 9.18, 13.80, 13.81}, {11.43, 5.96, 11.43, 11.39}}});
}
TEST(NoiseReductionSpeech, White5dB48000) {
    RunSpeech(
        {"5 dB white 48000",
         Noise::kWhite,
         48000,
         5.0,
         {{17.10, 17.42, 17.10, 16.06}, {32.51, 34.12, 32.51, 29.21}, {50.66, 51.92, 50.66, 44.66}},
         {{18.26, 18.63, 18.26, 16.71}, {33.11, 34.57, 33.11, 29.51}, {42.55, 44.56, 42.55, 39.72}},
         {{15.56, 12.06, 15.56, 15.40}, {14.27, 8.77, 14.27, 14.25}, {11.98, 5.31, 11.98, 11.85}}});
}
TEST(NoiseReductionSpeech, White15dB44100) {
    RunSpeech(
        {"15 dB white 44100",
         Noise::kWhite,
         44100,
         15.0,
         {{17.08, 17.39, 17.08, 16.05}, {32.42, 33.81, 32.42, 28.84}, {49.31, 50.22, 49.31, 42.81}},
         {{18.35, 18.78, 18.06, 16.45}, {32.71, 34.69, 30.69, 28.85}, {39.63, 42.61, 38.76, 38.78}},
         {{24.38, 14.83, 24.38, 24.29},
          {23.31, 10.77, 23.32, 23.35},
          {21.14, 7.44, 21.15, 21.20}}});
}
TEST(NoiseReductionSpeech, White15dB48000) {
    RunSpeech(
        {"15 dB white 48000",
         Noise::kWhite,
         48000,
         15.0,
         {{17.10, 17.42, 17.10, 16.07}, {32.51, 34.11, 32.51, 29.23}, {50.67, 51.92, 50.67, 44.70}},
         {{18.40, 18.76, 18.03, 16.50}, {32.94, 34.51, 30.43, 28.99}, {39.37, 42.20, 38.61, 38.28}},
         {{24.78, 14.25, 24.79, 24.70},
          {23.84, 10.02, 23.89, 23.90},
          {21.75, 6.47, 21.84, 21.70}}});
}
TEST(NoiseReductionSpeech, Pink5dB44100) {
    RunSpeech({"5 dB pink 44100",
               Noise::kPink,
               44100,
               5.0,
               {{1.86, 9.84, 1.86, 1.74}, {2.50, 16.16, 2.50, 2.38}, {3.37, 24.00, 3.37, 3.27}},
               {{1.82, 9.31, 1.81, 1.68}, {2.36, 14.96, 2.35, 2.22}, {3.04, 21.58, 3.01, 2.92}},
               {{6.09, 10.28, 6.08, 6.10}, {6.19, 9.15, 6.19, 6.28}, {6.13, 6.49, 6.13, 6.33}}});
}
TEST(NoiseReductionSpeech, Pink5dB48000) {
    RunSpeech({"5 dB pink 48000",
               Noise::kPink,
               48000,
               5.0,
               {{1.85, 9.86, 1.85, 1.73}, {2.49, 16.20, 2.49, 2.37}, {3.37, 24.01, 3.37, 3.27}},
               {{1.52, 9.67, 1.54, 1.41}, {1.97, 15.65, 1.99, 1.85}, {2.52, 22.33, 2.57, 2.41}},
               {{6.18, 9.97, 6.19, 6.18}, {6.34, 8.61, 6.35, 6.40}, {6.34, 5.72, 6.37, 6.52}}});
}
TEST(NoiseReductionSpeech, Pink15dB44100) {
    RunSpeech({"15 dB pink 44100",
               Noise::kPink,
               44100,
               15.0,
               {{1.86, 9.84, 1.86, 1.74}, {2.50, 16.15, 2.50, 2.38}, {3.37, 23.98, 3.37, 3.27}},
               {{1.83, 9.35, 1.81, 1.68}, {2.38, 15.04, 2.35, 2.22}, {3.05, 21.68, 2.99, 2.92}},
               {{16.16, 14.42, 16.15, 16.10},
                {16.38, 10.74, 16.36, 16.35},
                {16.52, 7.49, 16.50, 16.55}}});
}
TEST(NoiseReductionSpeech, Pink15dB48000) {
    RunSpeech(
        {"15 dB pink 48000",
         Noise::kPink,
         48000,
         15.0,
         {{1.85, 9.86, 1.85, 1.73}, {2.49, 16.20, 2.49, 2.37}, {3.37, 24.01, 3.37, 3.27}},
         {{1.52, 9.68, 1.51, 1.41}, {1.96, 15.67, 1.93, 1.85}, {2.51, 22.38, 2.45, 2.41}},
         {{16.23, 13.82, 16.23, 16.17}, {16.47, 9.96, 16.48, 16.44}, {16.65, 6.49, 16.66, 16.67}}});
}

}  // namespace
