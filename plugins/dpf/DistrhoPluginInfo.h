// What DPF needs to know about the plugin at compile time, taken from the one description in
// plugins/description. The build compiles this folder once per variant and format, with
// PELVAR_DPF_STEREO set to 1 (stereo) or 0 (mono).
#ifndef DISTRHO_PLUGIN_INFO_H_INCLUDED
#define DISTRHO_PLUGIN_INFO_H_INCLUDED

#include "description/PluginDescription.h"

#ifndef PELVAR_DPF_STEREO
#error "PELVAR_DPF_STEREO (1 stereo, 0 mono) must be defined by the build"
#endif

namespace pelvar_plugins {
inline constexpr const Variant& kDpfVariant = PELVAR_DPF_STEREO ? kStereoVariant : kMonoVariant;
}

#define DISTRHO_PLUGIN_NAME "Pelvar"
#define DISTRHO_PLUGIN_URI (pelvar_plugins::kDpfVariant.lv2Uri)
#define DISTRHO_PLUGIN_CLAP_ID (pelvar_plugins::kDpfVariant.clapId)

#define DISTRHO_PLUGIN_NUM_INPUTS (PELVAR_DPF_STEREO ? 2 : 1)
#define DISTRHO_PLUGIN_NUM_OUTPUTS (PELVAR_DPF_STEREO ? 2 : 1)

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_LATENCY 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
// With no state keys: DPF then offers its state mechanisms (CLAP's state extension, VST2
// chunks), which carry the parameter values; VST3 saves them in any case.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_TIMEPOS 0

#if PELVAR_DPF_STEREO
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Restoration|Stereo"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "restoration", "stereo"
#else
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Restoration|Mono"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "restoration", "mono"
#endif

#endif
