// LV2 plugins urn:pelvar:lv2:stereo and urn:pelvar:lv2:mono, thin hosts over the Pelvar engine.
// Ports follow the plugin description: the variant's audio ports, then every control of the
// description in its order (pelvar.ttl states the same indices; a test holds the two together).
// instantiate takes any whole rate from 8000 to 192000 Hz and returns null for others.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "common/AlignedDenoiser.h"
#include "description/PluginDescription.h"

namespace {

using pelvar_plugins::AlignedDenoiser;
using pelvar_plugins::kControlCount;
using pelvar_plugins::Variant;

// One plugin instance, which the host holds as an opaque handle. It owns the denoiser, which
// Cleanup destroys, while the variant is a shared constant and the port buffers belong to the
// host. A buffer pointer stays null until ConnectPort sets it, and the mono variant leaves slot 1
// of both audio arrays null.
struct Instance {
    AlignedDenoiser* denoiser = nullptr;
    const Variant* variant = nullptr;
    const float* audioIn[2] = {};
    float* audioOut[2] = {};
    float* controls[kControlCount] = {};
};

void ReportLatency(Instance* instance) {
    if (float* latency = instance->controls[pelvar_plugins::kLatency]) {
        *latency = static_cast<float>(instance->denoiser->LatencyFrames());
    }
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rateHz, const char*,
                       const LV2_Feature* const*) {
    AlignedDenoiser* denoiser = AlignedDenoiser::Create(rateHz);
    if (!denoiser) return nullptr;
    Instance* instance = new (std::nothrow) Instance();
    // The engine already exists at this point and nothing else holds it, so it has to be destroyed
    // before returning null.
    if (!instance) {
        AlignedDenoiser::Destroy(denoiser);
        return nullptr;
    }
    instance->denoiser = denoiser;
    // Both descriptors share this function, so the URI tells them apart: whatever is not the
    // stereo URI is mono. ConnectPort and Run depend on the variant being set.
    instance->variant = std::strcmp(descriptor->URI, pelvar_plugins::kStereoVariant.lv2Uri) == 0
                            ? &pelvar_plugins::kStereoVariant
                            : &pelvar_plugins::kMonoVariant;
    return instance;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
    Instance* instance = static_cast<Instance*>(handle);
    const Variant& variant = *instance->variant;
    if (port < variant.audioPortCount) {
        // Audio ports: the inputs, then the outputs, one per channel.
        const uint32_t channels = variant.audioPortCount / 2;
        // Inputs come first, so an input's port number is its channel, while outputs subtract the
        // number of inputs. Stereo port 3 becomes audioOut[3 - 2], the right channel; mono port 1
        // becomes audioOut[1 - 1].
        if (variant.audioPorts[port].isInput) {
            instance->audioIn[port] = static_cast<const float*>(data);
        } else {
            instance->audioOut[port - channels] = static_cast<float*>(data);
        }
        return;
    }
    const uint32_t control = port - variant.audioPortCount;
    // The subtraction cannot wrap, since audio ports have returned above. Ports past the last
    // control are ignored.
    if (control >= kControlCount) return;
    instance->controls[control] = static_cast<float*>(data);
    // Hosts that read the latency before the first run find it already.
    if (control == pelvar_plugins::kLatency) ReportLatency(instance);
}

void Activate(LV2_Handle handle) {
    Instance* instance = static_cast<Instance*>(handle);
    instance->denoiser->Restart();
    ReportLatency(instance);
}

void Run(LV2_Handle handle, uint32_t frames) {
    Instance* instance = static_cast<Instance*>(handle);
    AlignedDenoiser* denoiser = instance->denoiser;
    float* const* controls = instance->controls;
    // A control that is not connected leaves the engine's current setting alone.
    if (const float* value = controls[pelvar_plugins::kStrength]) denoiser->SetStrength(*value);
    if (const float* value = controls[pelvar_plugins::kMode]) denoiser->SetMode(*value);
    if (const float* value = controls[pelvar_plugins::kEnabled]) {
        denoiser->SetEnabled(*value > 0.0f);
    }
    ReportLatency(instance);

    const bool isStereo = instance->variant->isStereo;
    // Controls and latency are handled before this check, so a run without audio buffers still
    // takes settings and reports the delay.
    if (!instance->audioIn[0] || !instance->audioOut[0]) return;
    if (isStereo && (!instance->audioIn[1] || !instance->audioOut[1])) return;
    denoiser->Run(instance->audioIn[0], instance->audioIn[1], instance->audioOut[0],
                  instance->audioOut[1], frames);
}

// The engine is kept as it is, since the next Activate restarts it.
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
    {pelvar_plugins::kStereoVariant.lv2Uri, Instantiate, ConnectPort, Activate, Run, Deactivate,
     Cleanup, ExtensionData},
    {pelvar_plugins::kMonoVariant.lv2Uri, Instantiate, ConnectPort, Activate, Run, Deactivate,
     Cleanup, ExtensionData},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Hosts count up from 0 until they get null: 0 is stereo, 1 is mono, 2 ends the list.
    return index < sizeof(kDescriptors) / sizeof(kDescriptors[0]) ? &kDescriptors[index] : nullptr;
}
