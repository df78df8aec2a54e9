/*
 * Hosts the LADSPA and LV2 builds of the plugin behind one interface, so that a test can run the
 * same steps on either format, in stereo or mono. The constructor finds the descriptor,
 * instantiates it, ties the control ports to members of the object and activates it; Run then
 * connects the audio buffers and processes one block. RunInBlocks calls Run repeatedly to stream a
 * whole signal. The descriptor is stored untyped, so variant.format decides which API it is cast
 * to.
 */
#include "PluginHarness.h"

#include <dlfcn.h>
#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelvar_plugin_test {

const Variant kVariants[4] = {
    {"LadspaStereo", PluginFormat::kLadspa, true},
    {"LadspaMono", PluginFormat::kLadspa, false},
    {"Lv2Stereo", PluginFormat::kLv2, true},
    {"Lv2Mono", PluginFormat::kLv2, false},
};

void PrintTo(const Variant& variant, std::ostream* os) {
    *os << variant.name;
}

namespace {

// LV2 port indices as pelvar.ttl states them.
struct Lv2Ports {
    uint32_t inLeft, inRight, outLeft, outRight, strength, mode, enabled, latency;
};
// Marks a port that does not exist, both in the LV2 mono table and as LadspaPort's result for an
// unknown name.
constexpr uint32_t kNone = ~0u;
constexpr Lv2Ports kLv2Stereo = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr Lv2Ports kLv2Mono = {0, kNone, 1, kNone, 2, 3, 4, 5};

// Loaded once per process and never unloaded, as most hosts do.
void* OpenLibrary(const char* path) {
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test; RTLD_LOCAL
    // keeps one plugin's symbols from satisfying another's.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return library;
}

const LADSPA_Descriptor* FindLadspa(const char* label) {
    // The static runs the load on the first call only, so a failed load is remembered too and
    // later calls return null without a retry.
    static void* library = OpenLibrary(PELVAR_LADSPA_PLUGIN_PATH);
    if (!library) return nullptr;
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
    if (!entry) return nullptr;
    // The API gives no descriptor count: indices are tried from 0 until the entry point returns
    // null.
    for (unsigned long i = 0;; ++i) {
        const LADSPA_Descriptor* d = entry(i);
        if (!d) return nullptr;
        if (std::strcmp(d->Label, label) == 0) return d;
    }
}

const LV2_Descriptor* FindLv2(const char* uri) {
    static void* library = OpenLibrary(PELVAR_LV2_PLUGIN_PATH);
    if (!library) return nullptr;
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    if (!entry) return nullptr;
    for (uint32_t i = 0;; ++i) {
        const LV2_Descriptor* d = entry(i);
        if (!d) return nullptr;
        if (std::strcmp(d->URI, uri) == 0) return d;
    }
}

unsigned long LadspaPort(const LADSPA_Descriptor* d, const char* name) {
    for (unsigned long i = 0; i < d->PortCount; ++i) {
        if (std::strcmp(d->PortNames[i], name) == 0) return i;
    }
    return kNone;
}

void ConnectLadspa(const LADSPA_Descriptor* d, void* handle, const char* name, float* data) {
    const unsigned long port = LadspaPort(d, name);
    // An unknown name is skipped silently, leaving that port unconnected.
    if (port != kNone) d->connect_port(handle, port, data);
}

}  // namespace

// The plugin keeps the addresses of the control members, so a value changed between runs is seen
// without reconnecting, and the object must stay in place while the handle lives. A failed lookup
// or instantiation returns before Activate.
PluginInstance::PluginInstance(const Variant& v, double rateHz) : variant(v) {
    if (variant.format == PluginFormat::kLadspa) {
        const LADSPA_Descriptor* d = FindLadspa(variant.isStereo ? "pelvar_stereo" : "pelvar_mono");
        if (!d) return;
        descriptor = d;
        handle = d->instantiate(d, static_cast<unsigned long>(rateHz));
        if (!handle) return;
        ConnectLadspa(d, handle, "Strength", &strength);
        ConnectLadspa(d, handle, "Mode", &mode);
        ConnectLadspa(d, handle, "latency", &latency);
    } else {
        const LV2_Descriptor* d =
            FindLv2(variant.isStereo ? "urn:pelvar:lv2:stereo" : "urn:pelvar:lv2:mono");
        if (!d) return;
        descriptor = d;
        // LV2 expects a null-terminated list; this one holds just the terminator, so the plugin is
        // offered no host features.
        const LV2_Feature* const features[] = {nullptr};
        handle = d->instantiate(d, rateHz, PELVAR_LV2_BUNDLE_DIR, features);
        if (!handle) return;
        const Lv2Ports& ports = variant.isStereo ? kLv2Stereo : kLv2Mono;
        d->connect_port(handle, ports.strength, &strength);
        d->connect_port(handle, ports.mode, &mode);
        d->connect_port(handle, ports.enabled, &enabled);
        d->connect_port(handle, ports.latency, &latency);
    }
    Activate();
}

PluginInstance::~PluginInstance() {
    if (!handle) return;
    if (variant.format == PluginFormat::kLadspa) {
        auto d = static_cast<const LADSPA_Descriptor*>(descriptor);
        // LADSPA lets a plugin leave deactivate null. Cleanup comes last because the handle is
        // invalid after it.
        if (d->deactivate) d->deactivate(handle);
        d->cleanup(handle);
    } else {
        auto d = static_cast<const LV2_Descriptor*>(descriptor);
        d->deactivate(handle);
        d->cleanup(handle);
    }
}

void PluginInstance::Activate() {
    if (variant.format == PluginFormat::kLadspa) {
        static_cast<const LADSPA_Descriptor*>(descriptor)->activate(handle);
    } else {
        static_cast<const LV2_Descriptor*>(descriptor)->activate(handle);
    }
}

// Audio ports are reconnected on every call because each block may lie at a new address. The mono
// variants ignore inRight and outRight, which may then be null.
void PluginInstance::Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         uint32_t frames) {
    // Both APIs take non-const buffers; the plugins only read the inputs.
    float* inL = const_cast<float*>(inLeft);
    float* inR = const_cast<float*>(inRight);
    if (variant.format == PluginFormat::kLadspa) {
        auto d = static_cast<const LADSPA_Descriptor*>(descriptor);
        if (variant.isStereo) {
            ConnectLadspa(d, handle, "Input L", inL);
            ConnectLadspa(d, handle, "Input R", inR);
            ConnectLadspa(d, handle, "Output L", outLeft);
            ConnectLadspa(d, handle, "Output R", outRight);
        } else {
            ConnectLadspa(d, handle, "Input", inL);
            ConnectLadspa(d, handle, "Output", outLeft);
        }
        d->run(handle, frames);
    } else {
        auto d = static_cast<const LV2_Descriptor*>(descriptor);
        const Lv2Ports& ports = variant.isStereo ? kLv2Stereo : kLv2Mono;
        d->connect_port(handle, ports.inLeft, inL);
        d->connect_port(handle, ports.outLeft, outLeft);
        // In the mono table these two ports are kNone, which must not reach connect_port.
        if (variant.isStereo) {
            d->connect_port(handle, ports.inRight, inR);
            d->connect_port(handle, ports.outRight, outRight);
        }
        d->run(handle, frames);
    }
}

// Cycles through the block sizes until the input is used up, cutting the last block to fit: 1000
// frames with sizes {256, 100} run as 256, 100, 256, 100, 256, 32. For non-empty input, blocks
// needs at least one non-zero size or the loop cannot end. The input's channel count must match
// the plugin's variant. The output is as long as the input, with any plugin delay left in.
Signal RunInBlocks(PluginInstance& plugin, const Signal& input,
                   const std::vector<uint32_t>& blocks) {
    const bool isStereo = !input.right.empty();
    Signal output;
    output.left.assign(input.Frames(), 0.0f);
    if (isStereo) output.right.assign(input.Frames(), 0.0f);
    size_t done = 0;
    for (size_t b = 0; done < input.Frames(); b = (b + 1) % blocks.size()) {
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(blocks[b], input.Frames() - done));
        plugin.Run(&input.left[done], isStereo ? &input.right[done] : nullptr, &output.left[done],
                   isStereo ? &output.right[done] : nullptr, n);
        done += n;
    }
    return output;
}

}  // namespace pelvar_plugin_test
