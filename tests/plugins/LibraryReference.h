// What the plugin tests compare with: the library itself driven as a host of PelvarAPI, and
// seeded test signals in exact 16-bit steps. Shared by every plugin format's tests, on Linux
// and in the Windows builds.
#ifndef PELVAR_TESTS_PLUGINS_LIBRARYREFERENCE_H
#define PELVAR_TESTS_PLUGINS_LIBRARYREFERENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class PelvarAPI;

namespace pelvar_plugin_test {

// Two channels of float samples; a mono signal leaves `right` empty.
struct Signal {
    std::vector<float> left;
    std::vector<float> right;
    size_t Frames() const { return left.size(); }
};

// The library driven directly, as a host of PelvarAPI: collects every returned pair.
class ReferenceEngine {
public:
    ReferenceEngine(int32_t rateHz, float strength, int32_t mode);
    ~ReferenceEngine();
    ReferenceEngine(const ReferenceEngine&) = delete;
    ReferenceEngine& operator=(const ReferenceEngine&) = delete;

    bool IsValid() const { return engine != nullptr; }
    void SetStrength(float strength);
    void SetMode(int32_t mode);
    // Feeds frames [begin, begin + count) of `input` (mono feeds both channels).
    void Push(const Signal& input, size_t begin, size_t count);
    // Everything returned so far, in 16-bit units / 32768; channel 1 is empty for mono input.
    const Signal& Returned() const { return returned; }

private:
    PelvarAPI* engine = nullptr;
    Signal returned;
    std::vector<int16_t> pcmIn, pcmOut;
};

// The library's returned stream for the whole input, fed in 512-frame blocks.
Signal LibraryStream(const Signal& input, int32_t rateHz, float strength, int32_t mode);

// Seeded noisy test signal in exact 16-bit steps: harmonic tone bursts over white noise of
// the given peak level, different in the two channels. Level 0 gives the clean tones.
constexpr double kTestNoiseLevel = 0.05;
Signal NoisySignal(size_t frames, bool isStereo, uint32_t seed,
                   double noiseLevel = kTestNoiseLevel);

}  // namespace pelvar_plugin_test

#endif
