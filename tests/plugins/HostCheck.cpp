// Helper of the host tests (hosts.sh):
//   plugin_host_check noisy OUT.wav RATE CHANNELS SECONDS
//       writes a seeded 16-bit noisy test signal
//   plugin_host_check compare IN.wav HOST_OUT.wav STRENGTH MODE OFFSET [TOLERANCE_LSB]
//       runs the library itself on IN.wav (mono feeds both channels and keeps channel 0) and
//       checks that frame i + OFFSET of the host's output is the library's processing of input
//       frame i, within TOLERANCE_LSB 16-bit steps (default 2: hosts convert between float and
//       16 bits in their own ways), over every frame both cover.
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

int Noisy(int argc, char** argv) {
    if (argc != 6) return 2;
    WavAudio audio;
    audio.rateHz = std::atoi(argv[3]);
    audio.channels = std::atoi(argv[4]);
    const size_t frames = static_cast<size_t>(std::atof(argv[5]) * audio.rateHz);
    const Signal signal = NoisySignal(frames, audio.channels == 2, 1);
    audio.samples.push_back(signal.left);
    if (audio.channels == 2) audio.samples.push_back(signal.right);
    if (!WriteWav16(argv[2], audio)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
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
    if (status == 2) std::fprintf(stderr, "usage: see the comment at the top of HostCheck.cpp\n");
    return status;
}
