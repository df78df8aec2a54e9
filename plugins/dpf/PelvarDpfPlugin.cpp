// The Pelvar plugin for the formats DPF builds (VST3, CLAP, VST2): one engine behind the
// constant-latency queue of AlignedDenoiser, with the controls of the plugin description.
//
// Threads: DPF calls the constructor, sampleRateChanged and activate off the audio thread;
// those may allocate. run() and setParameterValue() allocate nothing and take no locks.
// Parameter values are stored as they arrive and handed to the engine at the start of the
// next run, so a change takes effect at the next block whatever thread the host set it from.
#include <DistrhoPlugin.hpp>
#include <cmath>

#include "common/AlignedDenoiser.h"
#include "description/PluginDescription.h"

START_NAMESPACE_DISTRHO

namespace {

using pelvar_plugins::AlignedDenoiser;
using pelvar_plugins::ControlKind;
using pelvar_plugins::kDpfVariant;

// DPF parameters: the description's input controls in its order. The latency goes through
// setLatency, which each format reports in its own way; the enabled control becomes the
// formats' bypass (1 = bypassed), since hosts map their bypass button onto that designation.
enum DpfParameter : uint32_t { kDpfStrength, kDpfMode, kDpfBypass, kDpfParameterCount };
constexpr uint32_t kDescriptionIndex[kDpfParameterCount] = {
    pelvar_plugins::kStrength, pelvar_plugins::kMode, pelvar_plugins::kEnabled};

constexpr uint32_t FourCharacters(const char (&id)[4]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(id[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(id[3]));
}

class PelvarDpfPlugin : public Plugin {
public:
    PelvarDpfPlugin() : Plugin(kDpfParameterCount, 0, 0) {
        for (uint32_t i = 0; i < kDpfParameterCount; ++i) values[i] = DefaultValue(i);
        // DPF's information instance (used for scans) never processes: no engine for it.
        if (!isDummyInstance()) StartDenoiser(getSampleRate());
    }

    ~PelvarDpfPlugin() override { AlignedDenoiser::Destroy(denoiser); }

protected:
    const char* getName() const override { return kDpfVariant.name; }
    const char* getLabel() const override { return kDpfVariant.ladspaLabel; }
    const char* getDescription() const override { return pelvar_plugins::kDescription; }
    const char* getMaker() const override { return pelvar_plugins::kMaker; }
    const char* getLicense() const override { return pelvar_plugins::kLicence; }
    uint32_t getVersion() const override { return d_version(0, 1, 0); }
    int64_t getUniqueId() const override { return FourCharacters(kDpfVariant.uniqueId); }

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
        uint32_t seen = 0;
        for (uint32_t i = 0; i < kDpfVariant.audioPortCount; ++i) {
            const pelvar_plugins::AudioPort& described = kDpfVariant.audioPorts[i];
            if (described.isInput != input || seen++ != index) continue;
            port.name = described.name;
            port.symbol = described.symbol;
            port.groupId = kDpfVariant.isStereo ? kPortGroupStereo : kPortGroupMono;
            return;
        }
    }

    void initParameter(uint32_t index, Parameter& parameter) override {
        if (index == kDpfBypass) {
            parameter.initDesignation(kParameterDesignationBypass);
            return;
        }
        const pelvar_plugins::Control& control =
            pelvar_plugins::kControls[kDescriptionIndex[index]];
        parameter.hints = kParameterIsAutomatable;
        parameter.name = control.name;
        parameter.symbol = control.symbol;
        parameter.ranges.min = control.minimum;
        parameter.ranges.max = control.maximum;
        parameter.ranges.def = control.defaultValue;
        if (control.kind == ControlKind::kEnumeration) {
            parameter.hints |= kParameterIsInteger;
            ParameterEnumerationValue* choices =
                new ParameterEnumerationValue[pelvar_plugins::kModeCount];
            for (size_t i = 0; i < pelvar_plugins::kModeCount; ++i) {
                choices[i].value = static_cast<float>(pelvar_plugins::kModeChoices[i].value);
                choices[i].label = pelvar_plugins::kModeChoices[i].label;
            }
            parameter.enumValues.count = static_cast<uint8_t>(pelvar_plugins::kModeCount);
            parameter.enumValues.restrictedMode = true;
            parameter.enumValues.values = choices;
        }
    }

    float getParameterValue(uint32_t index) const override {
        return index < kDpfParameterCount ? values[index] : 0.0f;
    }

    void setParameterValue(uint32_t index, float value) override {
        if (index >= kDpfParameterCount || !std::isfinite(value)) return;
        // Mode: the nearest choice; a value between choices that rounds to no mode keeps the
        // current one, as the engine does.
        if (index == kDpfMode &&
            !pelvar_plugins::IsModeValue(static_cast<int32_t>(std::lrint(value))))
            return;
        values[index] = index == kDpfStrength ? value : std::round(value);
    }

    void sampleRateChanged(double rateHz) override { StartDenoiser(rateHz); }

    void activate() override {
        if (denoiser) denoiser->Restart();
    }

    void run(const float** inputs, float** outputs, uint32_t frames) override {
        const bool isStereo = kDpfVariant.isStereo;
        if (!denoiser) {
            // No engine (out of memory, or a rate it cannot run): silence, never stale data.
            for (uint32_t c = 0; c < (isStereo ? 2u : 1u); ++c) {
                for (uint32_t i = 0; i < frames; ++i) outputs[c][i] = 0.0f;
            }
            return;
        }
        denoiser->SetStrength(values[kDpfStrength]);
        denoiser->SetMode(values[kDpfMode]);
        denoiser->SetEnabled(values[kDpfBypass] < 0.5f);
        denoiser->Run(inputs[0], isStereo ? inputs[1] : nullptr, outputs[0],
                      isStereo ? outputs[1] : nullptr, frames);
    }

private:
    static float DefaultValue(uint32_t index) {
        if (index == kDpfBypass) return 0.0f;
        return pelvar_plugins::kControls[kDescriptionIndex[index]].defaultValue;
    }

    void StartDenoiser(double rateHz) {
        AlignedDenoiser::Destroy(denoiser);
        denoiser = AlignedDenoiser::Create(rateHz);
        // The latency is the denoiser's at this rate. A rate it cannot run (outside 8000 to
        // 192000 Hz, which CLAP hosts may still pick) gives silence, reported without delay.
        setLatency(denoiser ? static_cast<uint32_t>(denoiser->LatencyFrames()) : 0u);
    }

    AlignedDenoiser* denoiser = nullptr;
    float values[kDpfParameterCount];

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PelvarDpfPlugin)
};

}  // namespace

Plugin* createPlugin() {
    return new PelvarDpfPlugin();
}

END_NAMESPACE_DISTRHO
