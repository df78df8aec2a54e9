// LV2 plugins urn:pelvar:lv2:stereo and urn:pelvar:lv2:mono, thin hosts over the Pelvar engine.
// The ports are described in pelvar.ttl; the indices below must match it.
// instantiate takes any whole rate from 8000 to 192000 Hz and returns null for others.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "common/AlignedDenoiser.h"

namespace {

using pelvar_plugins::AlignedDenoiser;

constexpr const char* kStereoUri = "urn:pelvar:lv2:stereo";
constexpr const char* kMonoUri = "urn:pelvar:lv2:mono";

// Stereo port indices; the mono variant has one input and one output, and its other ports
// follow them in the same order (see kMonoToStereo).
enum Port : uint32_t {
    kInLeft,
    kInRight,
    kOutLeft,
    kOutRight,
    kStrength,
    kMode,
    kEnabled,
    kLatency,
    kPortCount
};
constexpr uint32_t kMonoPortCount = 6;
constexpr uint32_t kMonoToStereo[kMonoPortCount] = {kInLeft, kOutLeft, kStrength,
                                                    kMode,   kEnabled, kLatency};

struct Instance {
    AlignedDenoiser* denoiser = nullptr;
    bool isStereo = true;
    void* ports[kPortCount] = {};
};

void ReportLatency(Instance* instance) {
    if (float* latency = static_cast<float*>(instance->ports[kLatency])) {
        *latency = static_cast<float>(instance->denoiser->LatencyFrames());
    }
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rateHz, const char*,
                       const LV2_Feature* const*) {
    AlignedDenoiser* denoiser = AlignedDenoiser::Create(rateHz);
    if (!denoiser) return nullptr;
    Instance* instance = new (std::nothrow) Instance();
    if (!instance) {
        AlignedDenoiser::Destroy(denoiser);
        return nullptr;
    }
    instance->denoiser = denoiser;
    instance->isStereo = std::strcmp(descriptor->URI, kStereoUri) == 0;
    return instance;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
    Instance* instance = static_cast<Instance*>(handle);
    if (!instance->isStereo) {
        if (port >= kMonoPortCount) return;
        port = kMonoToStereo[port];
    }
    if (port < kPortCount) instance->ports[port] = data;
    // Hosts that read the latency before the first run find it already.
    if (port == kLatency) ReportLatency(instance);
}

void Activate(LV2_Handle handle) {
    Instance* instance = static_cast<Instance*>(handle);
    instance->denoiser->Restart();
    ReportLatency(instance);
}

const float* ControlIn(const Instance* instance, Port port) {
    return static_cast<const float*>(instance->ports[port]);
}

void Run(LV2_Handle handle, uint32_t frames) {
    Instance* instance = static_cast<Instance*>(handle);
    AlignedDenoiser* denoiser = instance->denoiser;
    if (const float* value = ControlIn(instance, kStrength)) denoiser->SetStrength(*value);
    if (const float* value = ControlIn(instance, kMode)) denoiser->SetMode(*value);
    if (const float* value = ControlIn(instance, kEnabled)) denoiser->SetEnabled(*value > 0.0f);
    ReportLatency(instance);

    const float* inLeft = static_cast<const float*>(instance->ports[kInLeft]);
    const float* inRight = static_cast<const float*>(instance->ports[kInRight]);
    float* outLeft = static_cast<float*>(instance->ports[kOutLeft]);
    float* outRight = static_cast<float*>(instance->ports[kOutRight]);
    if (!inLeft || !outLeft) return;
    if (instance->isStereo && (!inRight || !outRight)) return;
    denoiser->Run(inLeft, inRight, outLeft, outRight, frames);
}

void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle handle) {
    Instance* instance = static_cast<Instance*>(handle);
    AlignedDenoiser::Destroy(instance->denoiser);
    delete instance;
}

const void* ExtensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor kDescriptors[] = {
    {kStereoUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
    {kMonoUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof(kDescriptors) / sizeof(kDescriptors[0]) ? &kDescriptors[index] : nullptr;
}
