// The VST2 test host, against the VST2 interface header DPF carries: the entry point, the
// opcodes a DAW sends (sample rate, block size, resume/suspend, names), normalised parameters,
// the latency in the effect's delay field, and the state as hosts keep it: the plugin's chunk,
// or the parameter values for plugins without one.
#include <cstddef>
#include <cstdint>
#include <cstring>

// The header names the calling convention of its function pointers, which only Windows
// compilers know; elsewhere it is the default one.
#ifndef __cdecl
#define __cdecl
#endif
#include <xaymar-vst2/vst.h>

#include "FormatHost.h"
#include "ModuleLoader.h"
#include "plugins/description/PluginDescription.h"

namespace pelvar_plugin_test {
namespace {

// Loads a VST2 plugin and runs it through the effect structure its entry point returns. Open
// obtains the effect, hands it the host's settings and collects the names; Activate, Process and
// Deactivate then follow, and the destructor suspends and closes the effect. Commands go through
// Control to the effect's dispatcher, while parameters, audio and latency use its function
// pointers and fields directly. The plugin's questions come back through HostCallback, which finds
// the instance's HostState in the effect.
constexpr int32_t kHostVersion = 2400;
constexpr int32_t kMagicNumber = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';  // every effect
constexpr uint32_t kNameBufferSize = 256;
// A plugin with this flag keeps its state in one opaque chunk, which hosts save in sessions;
// otherwise hosts save the parameter values.
constexpr int32_t kProgramsAreChunks = 1 << 5;
constexpr VST_EFFECT_OPCODE kGetChunk = VST_EFFECT_OPCODE_17;
constexpr VST_EFFECT_OPCODE kSetChunk = VST_EFFECT_OPCODE_18;

#ifdef _WIN32
constexpr const char* kEntryName = "VSTPluginMain";
#else
constexpr const char* kEntryName = "main";  // what DPF exports on Linux
#endif

using Entry = vst_effect* (*)(vst_host_callback);

struct HostState {
    double rateHz = 44100.0;
    uint32_t maxFrames = 512;
};

// One function serves all instances, so the settings are found through the effect. While either
// pointer is null, as can happen during the entry call, rate and block size are answered with 0,
// which is also the answer to opcodes the host doesn't handle.
intptr_t HostCallback(vst_effect* effect, VST_HOST_OPCODE opcode, int32_t, int64_t, void*,
                      int32_t) {
    const HostState* host = effect ? static_cast<const HostState*>(effect->host_internal) : nullptr;
    switch (opcode) {
        case VST_HOST_OPCODE_01:  // host version
            return kHostVersion;
        case VST_HOST_OPCODE_10:  // sample rate
            return host ? static_cast<intptr_t>(host->rateHz) : 0;
        case VST_HOST_OPCODE_11:  // block size
            return host ? static_cast<intptr_t>(host->maxFrames) : 0;
        default:
            return 0;
    }
}

// The description's range of each DPF parameter, for VST2's normalised values.
struct Range {
    double minimum, maximum;
};
Range RangeOf(DpfParameter parameter) {
    switch (parameter) {
        case DpfParameter::kStrength:
            return {pelvar_plugins::kControls[pelvar_plugins::kStrength].minimum,
                    pelvar_plugins::kControls[pelvar_plugins::kStrength].maximum};
        case DpfParameter::kMode:
            return {pelvar_plugins::kControls[pelvar_plugins::kMode].minimum,
                    pelvar_plugins::kControls[pelvar_plugins::kMode].maximum};
        case DpfParameter::kBypass:
            break;
    }
    // Bypass has no entry of its own above; its plain and normalised values are the same.
    return {0.0, 1.0};
}

class Vst2Instance : public FormatInstance {
public:
    ~Vst2Instance() override {
        if (!effect) return;
        // Suspend first: after the destroy opcode the effect is gone and must not be touched.
        Deactivate();
        Control(VST_EFFECT_OPCODE_DESTROY, 0, 0, nullptr, 0.0f);
    }

    bool Open(const std::string& path, std::string* error) {
        void* module = OpenModule(path, error);
        if (!module) return false;
        auto entry = reinterpret_cast<Entry>(FindSymbol(module, kEntryName));
        if (!entry) return Fail(error, "no VST2 entry point");
        effect = entry(HostCallback);
        if (!effect || effect->magic_number != kMagicNumber) return Fail(error, "no effect");
        // Set before the create opcode, so that a callback made while the plugin opens already
        // finds the rate and block size. The effect holds the address of a member, so the instance
        // must stay where it is.
        effect->host_internal = &host;
        Control(VST_EFFECT_OPCODE_CREATE, 0, 0, nullptr, 0.0f);
        char text[kNameBufferSize] = {};
        Control(VST_EFFECT_OPCODE_EFFECT_NAME, 0, 0, text, 0.0f);
        name = text;
        for (int32_t i = 0; i < effect->num_params; ++i) {
            // Cleared each time, so a plugin that writes no name yields an empty string, not the
            // previous parameter's name.
            std::memset(text, 0, sizeof(text));
            Control(VST_EFFECT_OPCODE_PARAM_GETNAME, i, 0, text, 0.0f);
            parameterNames.push_back(text);
        }
        return true;
    }

    std::string Name() const override { return name; }
    uint32_t InputCount() const override { return static_cast<uint32_t>(effect->num_inputs); }
    std::vector<std::string> ParameterNames() const override { return parameterNames; }

    bool Activate(double rateHz, uint32_t maxFrames) override {
        // Stored before the opcodes go out, because the plugin may ask for them through
        // HostCallback while it handles one.
        host.rateHz = rateHz;
        host.maxFrames = maxFrames;
        Control(VST_EFFECT_OPCODE_SET_SAMPLE_RATE, 0, 0, nullptr, static_cast<float>(rateHz));
        Control(VST_EFFECT_OPCODE_SET_BLOCK_SIZE, 0, maxFrames, nullptr, 0.0f);
        Control(VST_EFFECT_OPCODE_SUSPEND, 0, 1, nullptr, 0.0f);  // resume: "mains on"
        isActive = true;
        return true;
    }

    void Deactivate() override {
        // Guarded, so the destructor can call this again after an explicit Deactivate without a
        // second suspend.
        if (isActive) Control(VST_EFFECT_OPCODE_SUSPEND, 0, 0, nullptr, 0.0f);
        isActive = false;
    }

    uint32_t Latency() override { return static_cast<uint32_t>(effect->delay); }

    void SetParameter(DpfParameter parameter, double value) override {
        const Range range = RangeOf(parameter);
        // Maps the plain range to 0..1: in a range from 0 to 4, a value of 1 becomes 0.25. The
        // enum's value serves as the plugin's parameter index, so the two orders must match.
        const double normalised = (value - range.minimum) / (range.maximum - range.minimum);
        effect->set_parameter(effect, static_cast<uint32_t>(parameter),
                              static_cast<float>(normalised));
    }

    double Parameter(DpfParameter parameter) override {
        const Range range = RangeOf(parameter);
        const double normalised = effect->get_parameter(effect, static_cast<uint32_t>(parameter));
        return range.minimum + normalised * (range.maximum - range.minimum);
    }

    void Process(const float* const* inputs, float* const* outputs, uint32_t frames) override {
        effect->process_float(effect, inputs, const_cast<float**>(outputs),
                              static_cast<int32_t>(frames));
    }

    std::vector<uint8_t> SaveState() override {
        if (effect->flags & kProgramsAreChunks) {
            void* chunk = nullptr;
            const intptr_t size = Control(kGetChunk, 0, 0, &chunk, 0.0f);
            if (size <= 0 || !chunk) return {};
            // The chunk is the plugin's memory, so it is copied before a later call can change it.
            const uint8_t* bytes = static_cast<const uint8_t*>(chunk);
            return std::vector<uint8_t>(bytes, bytes + size);
        }
        // Without a chunk the state is the normalised values as raw floats in parameter order, 12
        // bytes for three parameters.
        std::vector<uint8_t> bytes(sizeof(float) * static_cast<size_t>(effect->num_params));
        for (int32_t i = 0; i < effect->num_params; ++i) {
            const float value = effect->get_parameter(effect, static_cast<uint32_t>(i));
            std::memcpy(&bytes[sizeof(float) * i], &value, sizeof(float));
        }
        return bytes;
    }

    bool LoadState(const std::vector<uint8_t>& bytes) override {
        if (effect->flags & kProgramsAreChunks) {
            std::vector<uint8_t> copy = bytes;  // the plugin may keep reading it during the call
            return Control(kSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data(), 0.0f) !=
                   0;
        }
        // A state of another size is refused before any value is set, so these parameters are
        // never restored in part.
        if (bytes.size() != sizeof(float) * static_cast<size_t>(effect->num_params)) return false;
        for (int32_t i = 0; i < effect->num_params; ++i) {
            float value;
            std::memcpy(&value, &bytes[sizeof(float) * i], sizeof(float));
            effect->set_parameter(effect, static_cast<uint32_t>(i), value);
        }
        return true;
    }

private:
    static bool Fail(std::string* error, const char* what) {
        *error = what;
        return false;
    }
    // Arguments an opcode doesn't use are passed as 0 or null; what the result means depends on
    // the opcode.
    intptr_t Control(VST_EFFECT_OPCODE opcode, int32_t index, intptr_t value, void* pointer,
                     float option) {
        return effect->control(effect, opcode, index, value, pointer, option);
    }

    vst_effect* effect = nullptr;
    HostState host;
    std::string name;
    std::vector<std::string> parameterNames;
    bool isActive = false;
};

}  // namespace

// On failure the caller gets null and the reason in *error, so `error` must not be null.
std::unique_ptr<FormatInstance> CreateVst2Instance(const std::string& path, std::string* error) {
    auto instance = std::make_unique<Vst2Instance>();
    if (!instance->Open(path, error)) return nullptr;
    return instance;
}

}  // namespace pelvar_plugin_test
