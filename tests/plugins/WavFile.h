// Minimal RIFF WAVE reading and writing for the host tests: PCM of 16, 24 or 32 bits and
// 32-bit float, plain or extensible headers. Samples are floats with 16-bit full scale at 1.
#ifndef PELVAR_TESTS_PLUGINS_WAVFILE_H
#define PELVAR_TESTS_PLUGINS_WAVFILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelvar_plugin_test {

struct WavAudio {
    int32_t rateHz = 0;
    int32_t channels = 0;
    std::vector<std::vector<float>> samples;  // per channel
};

// False (with a message in `error`) when the file is missing or not a format above.
bool ReadWav(const std::string& path, WavAudio* audio, std::string* error);
// Writes 16-bit PCM; samples are rounded from the float scale above.
bool WriteWav16(const std::string& path, const WavAudio& audio);

}  // namespace pelvar_plugin_test

#endif
