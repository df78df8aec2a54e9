// Test host for the built LADSPA and LV2 plugin libraries: loads them with dlopen, as a real
// host does, and drives one instance through the plugin API. Also a reference that runs the
// library itself on the same input, and seeded test signals.
#ifndef PELVAR_TESTS_PLUGINS_PLUGINHARNESS_H
#define PELVAR_TESTS_PLUGINS_PLUGINHARNESS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class PelvarAPI;

namespace pelvar_plugin_test {

enum class PluginFormat { kLadspa, kLv2 };

struct Variant {
    const char* name;
    PluginFormat format;
    bool isStereo;
};

extern const Variant kVariants[4];

// For test names and messages.
void PrintTo(const Variant& variant, std::ostream* os);

// Two channels of float samples; a mono signal leaves `right` empty.
struct Signal {
    std::vector<float> left;
    std::vector<float> right;
    size_t Frames() const { return left.size(); }
};

// One plugin instance. IsValid() is false when the library could not be loaded or
// instantiate refused.
class PluginInstance {
public:
    PluginInstance(const Variant& variant, double rateHz);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool IsValid() const { return handle != nullptr; }
    void Activate();
    void SetStrength(float value) { strength = value; }
    void SetMode(float value) { mode = value; }
    void SetEnabled(bool value) { enabled = value ? 1.0f : 0.0f; }  // LV2 only
    // Connects the audio ports to these buffers (right ones ignored for mono) and runs.
    void Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             uint32_t frames);
    float Latency() const { return latency; }

private:
    Variant variant;
    const void* descriptor = nullptr;
    void* handle = nullptr;
    float strength = 0.5f;
    float mode = 0.0f;
    float enabled = 1.0f;
    float latency = -1.0f;
};

// Runs `input` through `plugin` in blocks of the given sizes (repeated until the input is used
// up) and returns the output, same length.
Signal RunInBlocks(PluginInstance& plugin, const Signal& input,
                   const std::vector<uint32_t>& blocks);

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

// Seeded noisy test signal in exact 16-bit steps: harmonic tone bursts over white noise,
// different in the two channels.
Signal NoisySignal(size_t frames, bool isStereo, uint32_t seed);

}  // namespace pelvar_plugin_test

#endif
