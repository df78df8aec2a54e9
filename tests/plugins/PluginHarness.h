// Test host for the built LADSPA and LV2 plugin libraries: loads them with dlopen, as a real
// host does, and drives one instance through the plugin API.
#ifndef PELVAR_TESTS_PLUGINS_PLUGINHARNESS_H
#define PELVAR_TESTS_PLUGINS_PLUGINHARNESS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "LibraryReference.h"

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

}  // namespace pelvar_plugin_test

#endif
