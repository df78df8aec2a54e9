// The one description of the Pelvar plugins: variants, audio ports and controls, from which
// every plugin format takes its names, symbols, ranges, defaults and identities. A format
// adds only what its own API needs (LADSPA hint bits, LV2 designations as URIs, DPF hints).
//
// Identities here are published: users' PipeWire configs, saved sessions and host scans name
// them (LADSPA IDs and labels, LV2 URIs, port symbols and indices, control names, the VST2/VST3
// unique ID, the CLAP ID). Never renumber or rename them; add new entries at the end.
#ifndef PELVAR_PLUGINS_DESCRIPTION_PLUGINDESCRIPTION_H
#define PELVAR_PLUGINS_DESCRIPTION_PLUGINDESCRIPTION_H

#include <cstddef>
#include <cstdint>

#include "common/AlignedDenoiser.h"
#include "pelvar/pelvar.h"

namespace pelvar_plugins {

// The Mode control's choices, in the order hosts list them. A new engine mode is one more line
// here: every format's enumeration, range and the mode setter follow from this table.
struct ModeChoice {
    int32_t value;
    const char* label;
};
inline constexpr ModeChoice kModeChoices[] = {
    {PELVAR_MODE_STANDARD, "Standard"},          // the default
    {PELVAR_MODE_LOW_CUT, "Low cut"},            // plus a cut of low rumble
    {PELVAR_MODE_AUTO_CAPTURE, "Auto capture"},  // plus a profile from quiet passages
    {PELVAR_MODE_PLAIN, "Plain"},                // latest noise estimate, no smoothing
    {PELVAR_MODE_TRACKED, "Tracked"},            // noise tracked per subband: coloured noise
};
inline constexpr size_t kModeCount = sizeof(kModeChoices) / sizeof(kModeChoices[0]);

constexpr int32_t LargestModeValue() {
    int32_t largest = 0;
    for (const ModeChoice& choice : kModeChoices)
        largest = choice.value > largest ? choice.value : largest;
    return largest;
}

// True for the values of the table (a mode port's rounded value that is not a mode keeps the
// current mode, as the engine does).
constexpr bool IsModeValue(int32_t value) {
    for (const ModeChoice& choice : kModeChoices) {
        if (choice.value == value) return true;
    }
    return false;
}

enum class ControlKind {
    kContinuous,   // a float within [minimum, maximum]
    kEnumeration,  // one of kModeChoices
    kToggle,       // 0 or 1
    kLatency,      // an output: the plugin's constant delay in frames
};

// The role a host may give a control beside its value.
enum class Designation {
    kNone,
    kEnabled,  // 1 processes, 0 bypasses with the same latency (DPF formats: bypass = !enabled)
    kLatency,  // the reported latency
};

struct Control {
    const char* name;    // LV2 and DPF names
    const char* symbol;  // LV2 symbol, DPF parameter symbol
    float minimum;
    float maximum;
    float defaultValue;
    ControlKind kind;
    Designation designation;
    const char* ladspaName;  // the LADSPA port name; null when LADSPA has no such port
};

// Control order is the LV2 and LADSPA port order after the audio ports.
enum ControlIndex : uint32_t { kStrength, kMode, kEnabled, kLatency, kControlCount };

inline constexpr Control kControls[kControlCount] = {
    {"Strength", "strength", 0.0f, 1.0f, 0.5f, ControlKind::kContinuous, Designation::kNone,
     "Strength"},
    {"Mode", "mode", 0.0f, static_cast<float>(LargestModeValue()),
     static_cast<float>(PELVAR_MODE_STANDARD), ControlKind::kEnumeration, Designation::kNone,
     "Mode"},
    {"Enabled", "enabled", 0.0f, 1.0f, 1.0f, ControlKind::kToggle, Designation::kEnabled, nullptr},
    // The latency grows with the rate the plugin converts from: the highest has the largest.
    {"Latency", "latency", 0.0f, static_cast<float>(AlignedDenoiser::kMaxLatencyFrames),
     static_cast<float>(PELVAR_STREAM_LATENCY_PAIRS), ControlKind::kLatency, Designation::kLatency,
     "latency"},
};

struct AudioPort {
    const char* name;
    const char* symbol;
    bool isInput;
};

inline constexpr AudioPort kStereoAudioPorts[] = {
    {"Input L", "in_l", true},
    {"Input R", "in_r", true},
    {"Output L", "out_l", false},
    {"Output R", "out_r", false},
};
inline constexpr AudioPort kMonoAudioPorts[] = {
    {"Input", "in", true},
    {"Output", "out", false},
};

struct Variant {
    bool isStereo;
    const char* name;  // what hosts show
    const AudioPort* audioPorts;
    uint32_t audioPortCount;
    unsigned long ladspaId;
    const char* ladspaLabel;
    const char* lv2Uri;
    const char* clapId;
    char uniqueId[4];  // VST2 and VST3 identity, four characters
};

inline constexpr Variant kStereoVariant = {true,
                                           "Pelvar noise reduction (stereo)",
                                           kStereoAudioPorts,
                                           4,
                                           4925,
                                           "pelvar_stereo",
                                           "urn:pelvar:lv2:stereo",
                                           "pelvar.noise-reduction.stereo",
                                           {'P', 'v', 'S', 't'}};
inline constexpr Variant kMonoVariant = {false,
                                         "Pelvar noise reduction (mono)",
                                         kMonoAudioPorts,
                                         2,
                                         4926,
                                         "pelvar_mono",
                                         "urn:pelvar:lv2:mono",
                                         "pelvar.noise-reduction.mono",
                                         {'P', 'v', 'M', 'o'}};

inline constexpr const char* kMaker = "Pelvar developers";
inline constexpr const char* kLicence = "MIT";
inline constexpr const char* kDescription =
    "Real-time noise reduction with a constant latency, reported to the host.";

}  // namespace pelvar_plugins

#endif
