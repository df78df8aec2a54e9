// LADSPA plugins: "pelvar_stereo" and "pelvar_mono", thin hosts over the Pelvar engine. Their
// ports, names, ranges and identities come from the plugin description:
//   Input L, Input R, Output L, Output R   audio (mono: Input, Output)
//   Strength   control in, 0..1, default 0.5
//   Mode       control in, integer 0..8 (0 standard, 1 low cut, 2 auto capture, 4 plain, 8 tracked;
//              a value that is not a mode leaves the current one in place)
//   latency    control out, the constant delay in frames (3233 at 44100 and 48000 Hz, more
//              at other rates, see AlignedDenoiser.h), which hosts compensate
// LADSPA has no bypass: the description's enabled control has no LADSPA port.
// instantiate takes any whole rate from 8000 to 192000 Hz and returns null for others.
#include <ladspa.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "common/AlignedDenoiser.h"
#include "description/PluginDescription.h"

namespace {

using pelvar_plugins::AlignedDenoiser;
using pelvar_plugins::Control;
using pelvar_plugins::ControlKind;
using pelvar_plugins::kControlCount;
using pelvar_plugins::kControls;
using pelvar_plugins::Variant;

// What a LADSPA port carries: an audio channel in or out, or a control of the description.
struct PortRole {
    enum Kind { kAudioIn, kAudioOut, kControl } kind;
    uint32_t index;  // channel for audio, ControlIndex for controls
};

constexpr uint32_t kMaxPorts = 8;

// The LADSPA view of one variant: its audio ports, then the controls that have a LADSPA name,
// in the description's order.
struct LadspaPorts {
    unsigned long count = 0;
    LADSPA_PortDescriptor descriptors[kMaxPorts] = {};
    const char* names[kMaxPorts] = {};
    LADSPA_PortRangeHint hints[kMaxPorts] = {};
    PortRole roles[kMaxPorts] = {};
};

// The LADSPA default hint that names the control's default value.
constexpr LADSPA_PortRangeHintDescriptor DefaultHint(const Control& control) {
    if (control.defaultValue == control.minimum) return LADSPA_HINT_DEFAULT_MINIMUM;
    if (control.defaultValue == control.maximum) return LADSPA_HINT_DEFAULT_MAXIMUM;
    if (control.defaultValue == 0.5f * (control.minimum + control.maximum))
        return LADSPA_HINT_DEFAULT_MIDDLE;
    if (control.defaultValue == 0.0f) return LADSPA_HINT_DEFAULT_0;
    if (control.defaultValue == 1.0f) return LADSPA_HINT_DEFAULT_1;
    return LADSPA_HINT_DEFAULT_NONE;
}

constexpr LADSPA_PortRangeHint HintOf(const Control& control) {
    constexpr LADSPA_PortRangeHintDescriptor kBounded =
        LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE;
    switch (control.kind) {
        case ControlKind::kContinuous:
            return {kBounded | DefaultHint(control), control.minimum, control.maximum};
        case ControlKind::kEnumeration:
            return {kBounded | LADSPA_HINT_INTEGER | DefaultHint(control), control.minimum,
                    control.maximum};
        case ControlKind::kToggle:
            return {LADSPA_HINT_TOGGLED | DefaultHint(control), 0.0f, 0.0f};
        case ControlKind::kLatency:
            // An output: no default, and no upper bound hosts would hold it to.
            return {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_INTEGER, control.minimum, 0.0f};
    }
    return {0, 0.0f, 0.0f};
}

constexpr LadspaPorts PortsOf(const Variant& variant) {
    LadspaPorts ports;
    uint32_t channel[2] = {0, 0};  // inputs, outputs seen
    for (uint32_t i = 0; i < variant.audioPortCount; ++i) {
        const pelvar_plugins::AudioPort& audio = variant.audioPorts[i];
        const unsigned long p = ports.count++;
        ports.descriptors[p] =
            LADSPA_PORT_AUDIO | (audio.isInput ? LADSPA_PORT_INPUT : LADSPA_PORT_OUTPUT);
        ports.names[p] = audio.name;
        ports.hints[p] = {0, 0.0f, 0.0f};
        ports.roles[p] = {audio.isInput ? PortRole::kAudioIn : PortRole::kAudioOut,
                          channel[audio.isInput ? 0 : 1]++};
    }
    for (uint32_t c = 0; c < kControlCount; ++c) {
        const Control& control = kControls[c];
        if (!control.ladspaName) continue;
        const unsigned long p = ports.count++;
        const bool isOutput = control.kind == ControlKind::kLatency;
        ports.descriptors[p] =
            LADSPA_PORT_CONTROL | (isOutput ? LADSPA_PORT_OUTPUT : LADSPA_PORT_INPUT);
        ports.names[p] = control.ladspaName;
        ports.hints[p] = HintOf(control);
        ports.roles[p] = {PortRole::kControl, c};
    }
    return ports;
}

constexpr LadspaPorts kStereoPorts = PortsOf(pelvar_plugins::kStereoVariant);
constexpr LadspaPorts kMonoPorts = PortsOf(pelvar_plugins::kMonoVariant);

// Port buffers as the host connected them; the mono variant leaves the right-hand ones null.
struct Instance {
    AlignedDenoiser* denoiser = nullptr;
    const LadspaPorts* ports = nullptr;
    LADSPA_Data* audioIn[2] = {};
    LADSPA_Data* audioOut[2] = {};
    LADSPA_Data* controls[kControlCount] = {};
};

void ReportLatency(Instance* instance) {
    if (LADSPA_Data* latency = instance->controls[pelvar_plugins::kLatency])
        *latency = static_cast<LADSPA_Data>(instance->denoiser->LatencyFrames());
}

LADSPA_Handle Instantiate(const LADSPA_Descriptor* descriptor, unsigned long rateHz) {
    AlignedDenoiser* denoiser = AlignedDenoiser::Create(static_cast<double>(rateHz));
    if (!denoiser) return nullptr;
    Instance* instance = new (std::nothrow) Instance();
    if (!instance) {
        AlignedDenoiser::Destroy(denoiser);
        return nullptr;
    }
    instance->denoiser = denoiser;
    instance->ports = descriptor->UniqueID == pelvar_plugins::kStereoVariant.ladspaId
                          ? &kStereoPorts
                          : &kMonoPorts;
    return instance;
}

void ConnectPort(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data) {
    Instance* instance = static_cast<Instance*>(handle);
    if (port >= instance->ports->count) return;
    const PortRole role = instance->ports->roles[port];
    switch (role.kind) {
        case PortRole::kAudioIn:
            instance->audioIn[role.index] = data;
            break;
        case PortRole::kAudioOut:
            instance->audioOut[role.index] = data;
            break;
        case PortRole::kControl:
            instance->controls[role.index] = data;
            // Some hosts read the latency before the first run.
            if (role.index == pelvar_plugins::kLatency) ReportLatency(instance);
            break;
    }
}

void Activate(LADSPA_Handle handle) {
    Instance* instance = static_cast<Instance*>(handle);
    instance->denoiser->Restart();
    ReportLatency(instance);
}

void Run(LADSPA_Handle handle, unsigned long frames) {
    Instance* instance = static_cast<Instance*>(handle);
    AlignedDenoiser* denoiser = instance->denoiser;
    if (const LADSPA_Data* strength = instance->controls[pelvar_plugins::kStrength])
        denoiser->SetStrength(*strength);
    if (const LADSPA_Data* mode = instance->controls[pelvar_plugins::kMode])
        denoiser->SetMode(*mode);
    ReportLatency(instance);
    const bool isStereo = instance->ports == &kStereoPorts;
    const LADSPA_Data* in[2] = {instance->audioIn[0], instance->audioIn[1]};
    LADSPA_Data* out[2] = {instance->audioOut[0], instance->audioOut[1]};
    if (!in[0] || !out[0]) return;
    if (isStereo && (!in[1] || !out[1])) return;
    // LADSPA's block length is an unsigned long; the core takes 32-bit counts in pieces.
    constexpr unsigned long kPiece = 1ul << 30;
    while (frames > 0) {
        const unsigned long piece = frames < kPiece ? frames : kPiece;
        denoiser->Run(in[0], in[1], out[0], out[1], static_cast<uint32_t>(piece));
        in[0] += piece;
        out[0] += piece;
        if (in[1]) in[1] += piece;
        if (out[1]) out[1] += piece;
        frames -= piece;
    }
}

void Cleanup(LADSPA_Handle handle) {
    Instance* instance = static_cast<Instance*>(handle);
    AlignedDenoiser::Destroy(instance->denoiser);
    delete instance;
}

constexpr LADSPA_Descriptor DescriptorOf(const Variant& variant, const LadspaPorts& ports) {
    return {variant.ladspaId,
            variant.ladspaLabel,
            LADSPA_PROPERTY_HARD_RT_CAPABLE,
            variant.name,
            pelvar_plugins::kMaker,
            pelvar_plugins::kLicence,
            ports.count,
            ports.descriptors,
            ports.names,
            ports.hints,
            nullptr,
            Instantiate,
            ConnectPort,
            Activate,
            Run,
            nullptr,
            nullptr,
            nullptr,
            Cleanup};
}

const LADSPA_Descriptor kDescriptors[] = {
    DescriptorOf(pelvar_plugins::kStereoVariant, kStereoPorts),
    DescriptorOf(pelvar_plugins::kMonoVariant, kMonoPorts),
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
    return index < sizeof(kDescriptors) / sizeof(kDescriptors[0]) ? &kDescriptors[index] : nullptr;
}
