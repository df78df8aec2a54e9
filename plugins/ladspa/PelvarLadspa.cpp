// LADSPA plugins: "pelvar_stereo" and "pelvar_mono", thin hosts over the Pelvar engine.
//
// Ports (stereo; the mono variant has one input and one output):
//   Input L, Input R, Output L, Output R   audio
//   Strength   control in, 0..1, default 0.5
//   Mode       control in, integer 0..4 (0 standard, 1 low cut, 2 auto capture, 4 plain;
//              3 is not a mode and leaves the current one in place)
//   latency    control out, the constant delay in frames (3233 at 44100 and 48000 Hz, more
//              at other rates, see AlignedDenoiser.h), which hosts compensate
// instantiate takes any whole rate from 8000 to 192000 Hz and returns null for others.
#include <ladspa.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "common/AlignedDenoiser.h"

namespace {

using pelvar_plugins::AlignedDenoiser;

constexpr unsigned long kStereoId = 4925;
constexpr unsigned long kMonoId = 4926;

enum StereoPort : unsigned long {
    kStereoInLeft,
    kStereoInRight,
    kStereoOutLeft,
    kStereoOutRight,
    kStereoStrength,
    kStereoMode,
    kStereoLatency,
    kStereoPortCount
};

enum MonoPort : unsigned long {
    kMonoIn,
    kMonoOut,
    kMonoStrength,
    kMonoMode,
    kMonoLatency,
    kMonoPortCount
};

constexpr LADSPA_PortDescriptor kAudioIn = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor kAudioOut = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor kControlIn = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
constexpr LADSPA_PortDescriptor kControlOut = LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL;

constexpr LADSPA_PortRangeHint kNoHint = {0, 0.0f, 0.0f};
constexpr LADSPA_PortRangeHint kStrengthHint = {
    LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_MIDDLE, 0.0f, 1.0f};
constexpr LADSPA_PortRangeHint kModeHint = {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE |
                                                LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_MINIMUM,
                                            0.0f, 4.0f};
constexpr LADSPA_PortRangeHint kLatencyHint = {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_INTEGER,
                                               0.0f, 0.0f};

const LADSPA_PortDescriptor kStereoDescriptors[kStereoPortCount] = {
    kAudioIn, kAudioIn, kAudioOut, kAudioOut, kControlIn, kControlIn, kControlOut};
const char* const kStereoNames[kStereoPortCount] = {"Input L",  "Input R", "Output L", "Output R",
                                                    "Strength", "Mode",    "latency"};
const LADSPA_PortRangeHint kStereoHints[kStereoPortCount] = {
    kNoHint, kNoHint, kNoHint, kNoHint, kStrengthHint, kModeHint, kLatencyHint};

const LADSPA_PortDescriptor kMonoDescriptors[kMonoPortCount] = {kAudioIn, kAudioOut, kControlIn,
                                                                kControlIn, kControlOut};
const char* const kMonoNames[kMonoPortCount] = {"Input", "Output", "Strength", "Mode", "latency"};
const LADSPA_PortRangeHint kMonoHints[kMonoPortCount] = {kNoHint, kNoHint, kStrengthHint, kModeHint,
                                                         kLatencyHint};

// Port buffers as the host connected them, indexed by the stereo layout; the mono variant
// leaves the right-hand ports null.
struct Instance {
    AlignedDenoiser* denoiser = nullptr;
    bool isStereo = true;
    LADSPA_Data* inLeft = nullptr;
    LADSPA_Data* inRight = nullptr;
    LADSPA_Data* outLeft = nullptr;
    LADSPA_Data* outRight = nullptr;
    LADSPA_Data* strength = nullptr;
    LADSPA_Data* mode = nullptr;
    LADSPA_Data* latency = nullptr;
};

void ReportLatency(Instance* instance) {
    if (instance->latency)
        *instance->latency = static_cast<LADSPA_Data>(instance->denoiser->LatencyFrames());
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
    instance->isStereo = descriptor->UniqueID == kStereoId;
    return instance;
}

void ConnectPort(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data) {
    Instance* instance = static_cast<Instance*>(handle);
    if (!instance->isStereo) {
        // Map the mono layout onto the stereo one.
        constexpr unsigned long kMonoToStereo[kMonoPortCount] = {
            kStereoInLeft, kStereoOutLeft, kStereoStrength, kStereoMode, kStereoLatency};
        if (port >= kMonoPortCount) return;
        port = kMonoToStereo[port];
    }
    switch (port) {
        case kStereoInLeft:
            instance->inLeft = data;
            break;
        case kStereoInRight:
            instance->inRight = data;
            break;
        case kStereoOutLeft:
            instance->outLeft = data;
            break;
        case kStereoOutRight:
            instance->outRight = data;
            break;
        case kStereoStrength:
            instance->strength = data;
            break;
        case kStereoMode:
            instance->mode = data;
            break;
        case kStereoLatency:
            instance->latency = data;
            // Some hosts read the latency before the first run.
            ReportLatency(instance);
            break;
        default:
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
    if (instance->strength) denoiser->SetStrength(*instance->strength);
    if (instance->mode) denoiser->SetMode(*instance->mode);
    ReportLatency(instance);
    if (!instance->inLeft || !instance->outLeft) return;
    if (instance->isStereo && (!instance->inRight || !instance->outRight)) return;
    // LADSPA's block length is an unsigned long; the core takes 32-bit counts in pieces.
    const LADSPA_Data* in[2] = {instance->inLeft, instance->inRight};
    LADSPA_Data* out[2] = {instance->outLeft, instance->outRight};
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

constexpr const char* kMaker = "Pelvar developers";
constexpr const char* kCopyright = "MIT";

const LADSPA_Descriptor kDescriptors[] = {
    {kStereoId, "pelvar_stereo", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Pelvar noise reduction (stereo)",
     kMaker, kCopyright, kStereoPortCount, kStereoDescriptors, kStereoNames, kStereoHints, nullptr,
     Instantiate, ConnectPort, Activate, Run, nullptr, nullptr, nullptr, Cleanup},
    {kMonoId, "pelvar_mono", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Pelvar noise reduction (mono)",
     kMaker, kCopyright, kMonoPortCount, kMonoDescriptors, kMonoNames, kMonoHints, nullptr,
     Instantiate, ConnectPort, Activate, Run, nullptr, nullptr, nullptr, Cleanup},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
    return index < sizeof(kDescriptors) / sizeof(kDescriptors[0]) ? &kDescriptors[index] : nullptr;
}
