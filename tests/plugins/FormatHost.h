// Small hosts of the DPF-built plugin formats, written against the formats' own headers as
// DPF carries them (CLAP 1.1, its VST2 interface header, its C-style VST3 headers): each loads the
// built binary, creates one instance and drives it the way a DAW does. The tests see them through
// one interface, so every check runs against every format, on Linux and under Wine.
#ifndef PELVAR_TESTS_PLUGINS_FORMATHOST_H
#define PELVAR_TESTS_PLUGINS_FORMATHOST_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelvar_plugin_test {

enum class DpfFormat { kClap, kVst2, kVst3 };

// The plugin's parameters as the description names them (plain values: Mode 0..4, not
// normalised).
enum class DpfParameter { kStrength, kMode, kBypass };

class FormatInstance {
public:
    virtual ~FormatInstance() = default;

    // What the host read from the plugin when it loaded it.
    virtual std::string Name() const = 0;
    virtual uint32_t InputCount() const = 0;
    virtual std::vector<std::string> ParameterNames() const = 0;

    // Starts processing at `rateHz` with blocks of at most `maxFrames`.
    virtual bool Activate(double rateHz, uint32_t maxFrames) = 0;
    virtual void Deactivate() = 0;
    // The latency the plugin reports through the format's own mechanism.
    virtual uint32_t Latency() = 0;

    // Queued for the next Process call, as a host sends automation with the next block.
    virtual void SetParameter(DpfParameter parameter, double value) = 0;
    // The value the plugin holds (after it has seen the change).
    virtual double Parameter(DpfParameter parameter) = 0;

    // Channels as the variant has them (2 or 1); outputs may be the inputs.
    virtual void Process(const float* const* inputs, float* const* outputs, uint32_t frames) = 0;

    // The plugin's state as the host would save it in a session, and its restoration.
    virtual std::vector<uint8_t> SaveState() = 0;
    virtual bool LoadState(const std::vector<uint8_t>& state) = 0;
};

// Null, with the reason in `error`, when the binary does not load or refuses an instance.
std::unique_ptr<FormatInstance> CreateClapInstance(const std::string& path, std::string* error);
std::unique_ptr<FormatInstance> CreateVst2Instance(const std::string& path, std::string* error);
// `path` is the module inside the bundle (Contents/<arch>-<os>/).
std::unique_ptr<FormatInstance> CreateVst3Instance(const std::string& path, std::string* error);

}  // namespace pelvar_plugin_test

#endif
