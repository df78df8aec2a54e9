// The analyzer on real signals, framed as the engine frames them: 1024-sample frames every 512
// samples, the periodic Hamming window, the forward transform, then AnalyzeFrame. The
// delivered noise spectrum is compared, band by band, with the noise's own mean magnitude
// spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "SpectrumAnalyzerTestAccess.h"
#include "analyzer/CriticalBands.h"
#include "fft/Fft.h"
#include "platform/KernelChoice.h"

namespace pelvar {
namespace {

constexpr int32_t kN = kFrameLength;
constexpr int32_t kHop = kN / 2;
using Rule = SpectrumAnalyzerTestAccess::Rule;

// Gaussian samples from the exactly specified mt19937 stream (Box-Muller), so the figures do
// not depend on the standard library's distributions.
class Gaussian {
public:
    explicit Gaussian(uint32_t seed) : engine(seed) {}
    double operator()() {
        const double u1 = (static_cast<double>(engine() >> 8) + 1.0) / 16777217.0;
        const double u2 = static_cast<double>(engine() >> 8) / 16777216.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }

private:
    std::mt19937 engine;
};

std::vector<float> WhiteNoise(size_t length, double rms, uint32_t seed) {
    Gaussian g(seed);
    std::vector<float> x(length);
    for (float& v : x) v = static_cast<float>(rms * g());
    return x;
}

// Voiced, syllable-like bursts: a harmonic series on a gliding pitch of 110..170 Hz, shaped by
// three formants, switched on for 150..300 ms with 200..400 ms pauses.
std::vector<float> SpeechLikeBursts(size_t length, int32_t rate, double peak, uint32_t seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(rng() >> 8) / 16777216.0;
    };
    std::vector<float> x(length, 0.0f);
    size_t start = static_cast<size_t>(uniform(0.2, 0.4) * rate);
    while (start < length) {
        const size_t len = static_cast<size_t>(uniform(0.15, 0.3) * rate);
        const double f0a = uniform(110.0, 170.0);
        const double f0b = uniform(110.0, 170.0);
        double phase = 0.0;
        for (size_t i = 0; i < len && start + i < length; ++i) {
            const double t = static_cast<double>(i) / len;
            const double f0 = f0a + (f0b - f0a) * t;
            phase += 2.0 * M_PI * f0 / rate;
            const double envelope = 0.5 - 0.5 * std::cos(2.0 * M_PI * t);
            double v = 0.0;
            for (int h = 1; f0 * h < 4000.0; ++h) {
                const double f = f0 * h;
                const double formants = std::exp(-std::pow((f - 500.0) / 200.0, 2)) +
                                        0.5 * std::exp(-std::pow((f - 1500.0) / 300.0, 2)) +
                                        0.25 * std::exp(-std::pow((f - 2500.0) / 400.0, 2));
                v += (0.05 + formants) * std::sin(h * phase) / h;
            }
            x[start + i] = static_cast<float>(peak * envelope * v);
        }
        start += len + static_cast<size_t>(uniform(0.2, 0.4) * rate);
    }
    return x;
}

// Windows and transforms frames with its own tables, as the engine does.
class Framer {
public:
    Framer() : window(kN), table(kN, 0.0f), work(kN, 0) {
        for (int32_t i = 0; i < kN; ++i) {
            window[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * i / kN));
        }
    }
    // Windowed frame starting at `start`, and its packed forward spectrum.
    void Frame(const std::vector<float>& x, size_t start, float* frame, float* spectrum) {
        for (int32_t i = 0; i < kN; ++i) frame[i] = x[start + i] * window[i];
        for (int32_t i = 0; i < kN; ++i) spectrum[i] = frame[i];
        rdft(kN, 1, spectrum, work.data(), table.data(), ChosenKernels());
    }
    // Magnitudes of bins 0..510 of the frame at start (bin 511 is 0, as the analyzer has it).
    std::vector<double> Magnitudes(const std::vector<float>& x, size_t start) {
        std::vector<float> frame(kN), spectrum(kN);
        Frame(x, start, frame.data(), spectrum.data());
        std::vector<double> m(kSpectrumBins, 0.0);
        m[0] = std::fabs(spectrum[0]);
        for (int32_t k = 1; k < kSpectrumBins - 1; ++k) {
            m[k] = std::hypot(static_cast<double>(spectrum[2 * k]), spectrum[2 * k + 1]);
        }
        return m;
    }

private:
    std::vector<float> window;
    std::vector<float> table;
    std::vector<int32_t> work;
};

struct RunResult {
    std::vector<std::vector<float>> delivered;  // noiseSpectrum of every hop
    int acceptedBy[4] = {};                     // hops accepted per rule
    int firstAcceptance = -1;                   // frame number
    std::vector<float> quietestLevels;          // levels of the frames the quietest-frame rule took
    // For full-phase broadband acceptances: how many frames behind the newest the accepted
    // one was (-1: neither the newest nor the one before).
    std::vector<int> broadbandLags;
};

RunResult Analyze(const std::vector<float>& x, int32_t rate) {
    SpectrumAnalyzer analyzer;
    SpectrumAnalyzerTestAccess access(analyzer);
    // As the engine's Init and reset leave it.
    analyzer.Release();
    EXPECT_TRUE(analyzer.Setup(rate, 1024.0f / static_cast<float>(rate)));
    analyzer.SetMode(1);
    analyzer.ResetCapture();

    Framer framer;
    RunResult result;
    std::vector<float> frame(kN), spectrum(kN), noise(kSpectrumBins);
    for (size_t start = 0; start + kN <= x.size(); start += kHop) {
        framer.Frame(x, start, frame.data(), spectrum.data());
        analyzer.AnalyzeFrame(frame.data(), spectrum.data(), noise.data());
        result.delivered.push_back(noise);
        EXPECT_TRUE(access.KeptScanIsCurrent()) << "frame " << access.FrameCount();
        if (access.Accepted()) {
            const Rule rule = access.AcceptedRule();
            ++result.acceptedBy[static_cast<int>(rule)];
            const int32_t index = access.AverageSnapshots() ? (access.SnapshotIndex() + 3) % 4
                                                            : access.SnapshotIndex();
            const FrameRecord& taken = access.Snapshots()[index];
            if (rule == Rule::kQuietest) result.quietestLevels.push_back(taken.level);
            const int32_t length = access.HistoryLength();
            if (rule == Rule::kBroadband && access.FrameCount() > static_cast<uint64_t>(length)) {
                int lag = -1;
                for (int back = 0; back < 2; ++back) {
                    const int32_t slot = (access.CurrentSlot() - back + length) % length;
                    if (std::memcmp(&access.Entry(slot), &taken, sizeof(FrameRecord)) == 0) {
                        lag = back;
                    }
                }
                result.broadbandLags.push_back(lag);
            }
            if (result.firstAcceptance < 0) {
                result.firstAcceptance = static_cast<int>(access.FrameCount());
            }
        }
    }
    // The census reads its copies of each record's level and periodicity.
    EXPECT_TRUE(access.CensusMatchesHistory());
    return result;
}

// Mean magnitude spectrum of the frames of x.
std::vector<double> MeanMagnitudes(const std::vector<float>& x) {
    Framer framer;
    std::vector<double> mean(kSpectrumBins, 0.0);
    int frames = 0;
    for (size_t start = 0; start + kN <= x.size(); start += kHop, ++frames) {
        const std::vector<double> m = framer.Magnitudes(x, start);
        for (int32_t k = 0; k < kSpectrumBins; ++k) mean[k] += m[k];
    }
    for (double& v : mean) v /= frames;
    return mean;
}

// Ratio in dB of delivered to reference, summed over each critical band and over the bins
// above the last band up to 510.
std::vector<double> BandRatiosDb(const std::vector<float>& delivered,
                                 const std::vector<double>& reference, int32_t rate) {
    const CriticalBandTable* bands = FindCriticalBands(rate);
    std::vector<double> ratios;
    int32_t lo = 0;
    for (int32_t b = 0; b <= kCriticalBands; ++b) {
        const int32_t hi = b < kCriticalBands ? bands->edges[b] : kSpectrumBins - 1;
        double d = 0.0, r = 0.0;
        for (int32_t k = lo; k < hi; ++k) {
            d += delivered[k];
            r += reference[k];
        }
        ratios.push_back(20.0 * std::log10(d / r));
        lo = hi;
    }
    return ratios;
}

// Levels (mean |windowed sample|) of the frames of x, as the analyzer measures them.
std::vector<float> FrameLevels(const std::vector<float>& x) {
    Framer framer;
    std::vector<float> levels;
    std::vector<float> frame(kN), spectrum(kN);
    for (size_t start = 0; start + kN <= x.size(); start += kHop) {
        framer.Frame(x, start, frame.data(), spectrum.data());
        double sum = 0.0;
        for (float v : frame) sum += std::fabs(v);
        levels.push_back(static_cast<float>(sum / kN));
    }
    return levels;
}

double MaxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

void PrintRatios(const char* title, const std::vector<double>& ratios, const RunResult& r) {
    std::printf("%s\n  band dB:", title);
    for (size_t b = 0; b < ratios.size(); ++b) std::printf(" %+.1f", ratios[b]);
    std::printf(
        "\n  accepted: quietest %d, low band %d, broadband %d of %zu hops; first at frame %d\n",
        r.acceptedBy[1], r.acceptedBy[2], r.acceptedBy[3], r.delivered.size(), r.firstAcceptance);
}

TEST(AnalyzerRealSignal, SteadyWhiteNoise) {
    for (int32_t rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const std::vector<float> noise = WhiteNoise(static_cast<size_t>(rate) * 10, 1000.0, 7);
        const RunResult r = Analyze(noise, rate);
        const std::vector<double> reference = MeanMagnitudes(noise);
        const std::vector<double> ratios = BandRatiosDb(r.delivered.back(), reference, rate);
        PrintRatios(rate == 48000 ? "white noise, 48 kHz" : "white noise, 44.1 kHz", ratios, r);

        // What the frames themselves fix: nothing for three hops, then the mean of frames 2
        // to 4 (with +1 below bin 312), and never anything in bin 511.
        for (int hop = 0; hop < 3; ++hop) {
            for (float v : r.delivered[hop]) ASSERT_EQ(v, 0.0f) << "hop " << hop + 1;
        }
        Framer framer;
        std::vector<double> mean(kSpectrumBins, 0.0);
        for (int f = 1; f <= 3; ++f) {
            const std::vector<double> m = framer.Magnitudes(noise, static_cast<size_t>(f) * kHop);
            for (int32_t k = 0; k < kSpectrumBins; ++k) mean[k] += (m[k] + (k < 312)) / 3.0;
        }
        for (int32_t k = 0; k < kSpectrumBins; ++k) {
            ASSERT_NEAR(r.delivered[3][k], mean[k], 1e-5 * mean[k] + 1e-3) << "bin " << k;
        }
        for (const std::vector<float>& hop : r.delivered) ASSERT_EQ(hop[511], 0.0f);
        EXPECT_GE(r.firstAcceptance, 6);

        // Steady noise never drops to half its mean level, so only the broadband rule takes
        // frames, and in the full phase it takes the delayed frame: the newest at 44.1 kHz,
        // the one before at 48 kHz.
        EXPECT_EQ(r.acceptedBy[static_cast<int>(Rule::kQuietest)], 0);
        EXPECT_EQ(r.acceptedBy[static_cast<int>(Rule::kLowBand)], 0);
        ASSERT_FALSE(r.broadbandLags.empty());
        for (int lag : r.broadbandLags) EXPECT_EQ(lag, rate == 44100 ? 0 : 1);
        // Four accepted noise frames: within 3 dB per band (2.9 measured).
        EXPECT_LT(MaxAbs(ratios), 3.5);
    }
}

TEST(AnalyzerRealSignal, NoiseWithSpeechLikeBursts) {
    for (int32_t rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const size_t length = static_cast<size_t>(rate) * 20;
        const std::vector<float> noise = WhiteNoise(length, 300.0, 11);
        const std::vector<float> speech = SpeechLikeBursts(length, rate, 12000.0, 5);
        std::vector<float> mix(length);
        for (size_t i = 0; i < length; ++i) mix[i] = noise[i] + speech[i];
        const RunResult r = Analyze(mix, rate);
        const std::vector<double> reference = MeanMagnitudes(noise);
        const std::vector<double> ratios = BandRatiosDb(r.delivered.back(), reference, rate);
        PrintRatios(rate == 48000 ? "noise + bursts, 48 kHz" : "noise + bursts, 44.1 kHz", ratios,
                    r);

        // The quietest frame of a one-second ring always lies in a pause: every frame that
        // rule took is no louder than the loudest frame of the noise alone.
        const std::vector<float> noiseLevels = FrameLevels(noise);
        const float loudestNoise = *std::max_element(noiseLevels.begin(), noiseLevels.end());
        ASSERT_FALSE(r.quietestLevels.empty());
        const float loudestTaken =
            *std::max_element(r.quietestLevels.begin(), r.quietestLevels.end());
        std::printf("  loudest frame taken as quietest: %.1f, loudest noise frame: %.1f\n",
                    loudestTaken, loudestNoise);
        EXPECT_LE(loudestTaken, loudestNoise);
        // So the profile follows the noise, not the bursts: within 4 dB per band (3.4
        // measured), where the stream's own mean spectrum lies 4 to 28 dB above the noise's
        // between about 100 Hz and 3 kHz.
        EXPECT_LT(MaxAbs(ratios), 4.0);
        const std::vector<double> mixMean = MeanMagnitudes(mix);
        const std::vector<float> mixMeanFloat(mixMean.begin(), mixMean.end());
        const std::vector<double> mixRatios = BandRatiosDb(mixMeanFloat, reference, rate);
        std::printf("  stream mean vs noise mean, band dB:");
        for (double v : mixRatios) std::printf(" %+.1f", v);
        std::printf("\n");
        EXPECT_GT(MaxAbs(mixRatios), 20.0);
    }
}

}  // namespace
}  // namespace pelvar
