// Helper of the host tests (hosts.sh):
//   plugin_host_check noisy OUT.wav RATE CHANNELS SECONDS
//       writes a seeded 16-bit noisy test signal
//   plugin_host_check compare IN.wav HOST_OUT.wav STRENGTH MODE OFFSET [TOLERANCE_LSB]
//       runs the library itself on IN.wav (mono feeds both channels and keeps channel 0) and
//       checks that frame i + OFFSET of the host's output is the library's processing of input
//       frame i, within TOLERANCE_LSB 16-bit steps (default 2: hosts convert between float and
//       16 bits in their own ways), over every frame both cover.
//   plugin_host_check pair CLEAN.wav NOISY.wav RATE CHANNELS SECONDS
//       writes the clean tones and the same tones with the test noise added
//   plugin_host_check same A.wav B.wav TOLERANCE_LSB
//       checks that two files have the same rate, channels and length and samples within
//       TOLERANCE_LSB 16-bit steps (0: identical in 16 bits)
//   plugin_host_check close A.wav B.wav MIN_SNR_DB
//       as same, but B need only be close to A: the energy of A over that of B - A at least
//       MIN_SNR_DB (for outputs that went through different resamplers)
//   plugin_host_check snr CLEAN.wav NOISY.wav OUT.wav
//       prints the signal-to-noise ratio of NOISY and of OUT against CLEAN; fails unless OUT's
//       is higher
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PluginHarness.h"
#include "WavFile.h"

namespace {

using namespace pelvar_plugin_test;

constexpr size_t kEngineDelayFrames = 674;

// Writes the test signal at `noiseLevel` to `path`; false with a message when it cannot.
bool WriteTestSignal(const char* path, int32_t rateHz, int32_t channels, double seconds,
                     double noiseLevel) {
    WavAudio audio;
    audio.rateHz = rateHz;
    audio.channels = channels;
    const size_t frames = static_cast<size_t>(seconds * rateHz);
    const Signal signal = NoisySignal(frames, channels == 2, 1, noiseLevel);
    audio.samples.push_back(signal.left);
    if (channels == 2) audio.samples.push_back(signal.right);
    if (WriteWav16(path, audio)) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

int Noisy(int argc, char** argv) {
    if (argc != 6) return 2;
    return WriteTestSignal(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]),
                           kTestNoiseLevel)
               ? 0
               : 1;
}

int Pair(int argc, char** argv) {
    if (argc != 7) return 2;
    const int32_t rate = std::atoi(argv[4]), channels = std::atoi(argv[5]);
    const double seconds = std::atof(argv[6]);
    return WriteTestSignal(argv[2], rate, channels, seconds, 0.0) &&
                   WriteTestSignal(argv[3], rate, channels, seconds, kTestNoiseLevel)
               ? 0
               : 1;
}

// Reads every file named, all of the same rate, channel count and length.
bool ReadAlike(char** paths, int count, WavAudio* audio) {
    std::string error;
    for (int i = 0; i < count; ++i) {
        if (!ReadWav(paths[i], &audio[i], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        if (audio[i].rateHz != audio[0].rateHz || audio[i].channels != audio[0].channels ||
            audio[i].samples[0].size() != audio[0].samples[0].size()) {
            std::fprintf(stderr, "%s: %d channels, %d Hz, %zu frames; %s: %d, %d Hz, %zu\n",
                         paths[0], audio[0].channels, audio[0].rateHz, audio[0].samples[0].size(),
                         paths[i], audio[i].channels, audio[i].rateHz, audio[i].samples[0].size());
            return false;
        }
    }
    return true;
}

// Same (tolerance in LSB) and Close (tolerance as a ratio of energies, in dB).
int CompareFiles(int argc, char** argv, bool isSnr) {
    if (argc != 5) return 2;
    WavAudio audio[2];
    if (!ReadAlike(argv + 2, 2, audio)) return 1;
    double worst = 0.0, energy = 0.0, differenceEnergy = 0.0;
    size_t worstFrame = 0, differing = 0;
    for (int c = 0; c < audio[0].channels; ++c) {
        for (size_t i = 0; i < audio[0].samples[c].size(); ++i) {
            const double difference =
                std::fabs(audio[0].samples[c][i] - audio[1].samples[c][i]) * 32768.0;
            energy += audio[0].samples[c][i] * audio[0].samples[c][i] * 32768.0 * 32768.0;
            differenceEnergy += difference * difference;
            if (difference > 0.0) ++differing;
            if (difference > worst) {
                worst = difference;
                worstFrame = i;
            }
        }
    }
    const double snr = 10.0 * std::log10(energy / std::max(differenceEnergy, 1e-30));
    std::printf(
        "%zu frames x %d channels at %d Hz: max difference %.3f LSB (frame %zu), %zu "
        "samples differ, signal to difference %.1f dB\n",
        audio[0].samples[0].size(), audio[0].channels, audio[0].rateHz, worst, worstFrame,
        differing, snr);
    const double tolerance = std::atof(argv[4]);
    return (isSnr ? snr >= tolerance : worst <= tolerance) ? 0 : 1;
}

int Snr(int argc, char** argv) {
    if (argc != 5) return 2;
    WavAudio audio[3];
    if (!ReadAlike(argv + 2, 3, audio)) return 1;
    double cleanEnergy = 0.0, errorEnergy[2] = {0.0, 0.0};
    for (int c = 0; c < audio[0].channels; ++c) {
        for (size_t i = 0; i < audio[0].samples[c].size(); ++i) {
            const double clean = audio[0].samples[c][i];
            cleanEnergy += clean * clean;
            for (int k = 0; k < 2; ++k) {
                const double error = audio[k + 1].samples[c][i] - clean;
                errorEnergy[k] += error * error;
            }
        }
    }
    const double snrIn = 10.0 * std::log10(cleanEnergy / errorEnergy[0]);
    const double snrOut = 10.0 * std::log10(cleanEnergy / errorEnergy[1]);
    std::printf("SNR against the clean signal: %.2f dB in, %.2f dB out (%+.2f dB)\n", snrIn, snrOut,
                snrOut - snrIn);
    return snrOut > snrIn ? 0 : 1;
}

int Compare(int argc, char** argv) {
    if (argc != 7 && argc != 8) return 2;
    WavAudio in, out;
    std::string error;
    if (!ReadWav(argv[2], &in, &error) || !ReadWav(argv[3], &out, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const float strength = static_cast<float>(std::atof(argv[4]));
    const int32_t mode = std::atoi(argv[5]);
    const size_t offset = static_cast<size_t>(std::atol(argv[6]));
    const double toleranceLsb = argc == 8 ? std::atof(argv[7]) : 2.0;
    if (in.channels != out.channels || in.rateHz != out.rateHz || in.channels > 2) {
        std::fprintf(stderr, "host output has %d channels at %d Hz, input %d at %d Hz\n",
                     out.channels, out.rateHz, in.channels, in.rateHz);
        return 1;
    }

    Signal input;
    input.left = in.samples[0];
    if (in.channels == 2) input.right = in.samples[1];
    const Signal library = LibraryStream(input, in.rateHz, strength, mode);
    if (library.left.size() <= kEngineDelayFrames) {
        std::fprintf(stderr, "the library returned nothing (engine unavailable?)\n");
        return 1;
    }

    const size_t outFrames = out.samples[0].size();
    const size_t expectedFrames = library.left.size() - kEngineDelayFrames;
    const size_t compared =
        std::min(expectedFrames, outFrames > offset ? outFrames - offset : size_t{0});
    if (compared < input.Frames() / 2) {
        std::fprintf(stderr, "only %zu of %zu frames to compare\n", compared, input.Frames());
        return 1;
    }
    double worst = 0.0, differenceEnergy = 0.0, libraryEnergy = 0.0, removedEnergy = 0.0;
    size_t worstFrame = 0;
    for (int c = 0; c < in.channels; ++c) {
        const std::vector<float>& expected = c == 0 ? library.left : library.right;
        for (size_t i = 0; i < compared; ++i) {
            const double want = expected[i + kEngineDelayFrames];
            const double difference = (out.samples[c][i + offset] - want) * 32768.0;
            differenceEnergy += difference * difference;
            libraryEnergy += want * want * 32768.0 * 32768.0;
            const double removed = (in.samples[c][i] - want) * 32768.0;
            removedEnergy += removed * removed;
            if (std::fabs(difference) > worst) {
                worst = std::fabs(difference);
                worstFrame = i;
            }
        }
    }
    const double count = static_cast<double>(compared * in.channels);
    std::printf(
        "compared %zu frames x %d channels at offset %zu: max difference %.2f LSB (frame %zu), "
        "rms difference %.3f LSB; library output rms %.1f LSB, removed by the library rms %.1f "
        "LSB\n",
        compared, in.channels, offset, worst, worstFrame, std::sqrt(differenceEnergy / count),
        std::sqrt(libraryEnergy / count), std::sqrt(removedEnergy / count));
    if (libraryEnergy == 0.0) {
        std::fprintf(stderr, "the library output is silent: nothing to compare\n");
        return 1;
    }
    return worst <= toleranceLsb ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    int status = 2;
    if (command == "noisy") status = Noisy(argc, argv);
    if (command == "compare") status = Compare(argc, argv);
    if (command == "pair") status = Pair(argc, argv);
    if (command == "same") status = CompareFiles(argc, argv, false);
    if (command == "close") status = CompareFiles(argc, argv, true);
    if (command == "snr") status = Snr(argc, argv);
    if (status == 2) std::fprintf(stderr, "usage: see the comment at the top of HostCheck.cpp\n");
    return status;
}
