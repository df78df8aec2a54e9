// The LADSPA and LV2 plugins take their description from the one plugin description (the LV2
// bundle's is written from it by the build); users' PipeWire configs, sox command lines and
// saved sessions name them by the identities they had before, written out here as they were
// published: LADSPA IDs, labels, names and port hints, LV2 URIs, port indices, symbols and
// names. The built libraries, the bundle's description and the table must all still give
// exactly these. The Mode range follows the table's modes: a new mode widens it.
#include <gtest/gtest.h>
#include <ladspa.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ModuleLoader.h"
#include "plugins/description/PluginDescription.h"

namespace pelvar_plugin_test {
namespace {

// Compares three things with identities written out by hand: the descriptors of the built LADSPA
// library, the plugin description table, and the text of the LV2 bundle's Turtle file. The
// expected values are kept as literals, apart from the upper Mode bound, because values taken from
// the table would change along with it and hide a renamed or renumbered port. The order of the
// entries counts as well, since hosts address ports by index.
struct LadspaPortIdentity {
    LADSPA_PortDescriptor descriptor;
    const char* name;
    LADSPA_PortRangeHintDescriptor hint;
    float lower, upper;
};

struct LadspaIdentity {
    unsigned long id;
    const char* label;
    const char* name;
    std::vector<LadspaPortIdentity> ports;
};

constexpr LADSPA_PortDescriptor kAudioIn = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor kAudioOut = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor kControlIn = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
constexpr LADSPA_PortDescriptor kControlOut = LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL;
// LADSPA's middle default on the linear range 0 to 1 is 0.5, the same default the table test
// expects for strength.
constexpr LADSPA_PortRangeHintDescriptor kStrengthHint =
    LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_MIDDLE;
// The minimum default makes a host start in mode 0, the lower bound.
constexpr LADSPA_PortRangeHintDescriptor kModeHint =
    LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_INTEGER |
    LADSPA_HINT_DEFAULT_MINIMUM;
constexpr float kLargestMode = static_cast<float>(pelvar_plugins::LargestModeValue());  // 4 so far
// Bounded below alone: the upper bound of 0 in the lists is not a limit for hosts, though the test
// still compares it.
constexpr LADSPA_PortRangeHintDescriptor kLatencyHint =
    LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_INTEGER;

// The position in this array is the index passed to ladspa_descriptor, and the position in a port
// list is the LADSPA port number, so new entries belong at the end. The LADSPA port is spelled
// "latency", the LV2 one "Latency", and LADSPA has no Enabled port.
const LadspaIdentity kPublishedLadspa[] = {
    {4925,
     "pelvar_stereo",
     "Pelvar noise reduction (stereo)",
     {{kAudioIn, "Input L", 0, 0, 0},
      {kAudioIn, "Input R", 0, 0, 0},
      {kAudioOut, "Output L", 0, 0, 0},
      {kAudioOut, "Output R", 0, 0, 0},
      {kControlIn, "Strength", kStrengthHint, 0, 1},
      {kControlIn, "Mode", kModeHint, 0, kLargestMode},
      {kControlOut, "latency", kLatencyHint, 0, 0}}},
    {4926,
     "pelvar_mono",
     "Pelvar noise reduction (mono)",
     {{kAudioIn, "Input", 0, 0, 0},
      {kAudioOut, "Output", 0, 0, 0},
      {kControlIn, "Strength", kStrengthHint, 0, 1},
      {kControlIn, "Mode", kModeHint, 0, kLargestMode},
      {kControlOut, "latency", kLatencyHint, 0, 0}}},
};

struct Lv2PortIdentity {
    uint32_t index;
    const char* symbol;
    const char* name;
};

struct Lv2Identity {
    const char* uri;
    std::vector<Lv2PortIdentity> ports;
};

// Stereo first, then mono: the table test pairs these with its variants by position, and the
// bundle test expects the file to list them in this order.
const Lv2Identity kPublishedLv2[] = {
    {"urn:pelvar:lv2:stereo",
     {{0, "in_l", "Input L"},
      {1, "in_r", "Input R"},
      {2, "out_l", "Output L"},
      {3, "out_r", "Output R"},
      {4, "strength", "Strength"},
      {5, "mode", "Mode"},
      {6, "enabled", "Enabled"},
      {7, "latency", "Latency"}}},
    {"urn:pelvar:lv2:mono",
     {{0, "in", "Input"},
      {1, "out", "Output"},
      {2, "strength", "Strength"},
      {3, "mode", "Mode"},
      {4, "enabled", "Enabled"},
      {5, "latency", "Latency"}}},
};

TEST(PublishedDescription, LadspaLibraryKeepsItsIdentities) {
    std::string error;
    void* module = OpenModule(PELVAR_LADSPA_PLUGIN_PATH, &error);
    ASSERT_TRUE(module) << error;
    auto entry =
        reinterpret_cast<LADSPA_Descriptor_Function>(FindSymbol(module, "ladspa_descriptor"));
    ASSERT_TRUE(entry);
    // LADSPA hosts count up until they get null, so this pins the library to exactly two plugins.
    ASSERT_EQ(entry(2), nullptr);
    for (unsigned long i = 0; i < 2; ++i) {
        const LADSPA_Descriptor* d = entry(i);
        const LadspaIdentity& want = kPublishedLadspa[i];
        ASSERT_TRUE(d);
        SCOPED_TRACE(want.label);
        EXPECT_EQ(d->UniqueID, want.id);
        EXPECT_STREQ(d->Label, want.label);
        EXPECT_STREQ(d->Name, want.name);
        EXPECT_STREQ(d->Maker, "Pelvar developers");
        EXPECT_STREQ(d->Copyright, "MIT");
        // Compared as a whole, so an additional property flag fails too.
        EXPECT_EQ(d->Properties, LADSPA_PROPERTY_HARD_RT_CAPABLE);
        // An assertion that stops the test, because the loop below indexes the expected ports by
        // the library's count.
        ASSERT_EQ(d->PortCount, want.ports.size());
        for (unsigned long p = 0; p < d->PortCount; ++p) {
            SCOPED_TRACE(want.ports[p].name);
            EXPECT_EQ(d->PortDescriptors[p], want.ports[p].descriptor);
            EXPECT_STREQ(d->PortNames[p], want.ports[p].name);
            EXPECT_EQ(d->PortRangeHints[p].HintDescriptor, want.ports[p].hint);
            EXPECT_EQ(d->PortRangeHints[p].LowerBound, want.ports[p].lower);
            EXPECT_EQ(d->PortRangeHints[p].UpperBound, want.ports[p].upper);
        }
    }
}

// The LV2 library indexes its ports from the table: audio ports first, then every control.
TEST(PublishedDescription, TableGivesTheLv2PortsTheirPublishedIndicesAndSymbols) {
    // Same order as kPublishedLv2, which is indexed alongside.
    const pelvar_plugins::Variant* variants[] = {&pelvar_plugins::kStereoVariant,
                                                 &pelvar_plugins::kMonoVariant};
    for (int v = 0; v < 2; ++v) {
        const pelvar_plugins::Variant& variant = *variants[v];
        const Lv2Identity& want = kPublishedLv2[v];
        SCOPED_TRACE(want.uri);
        EXPECT_STREQ(variant.lv2Uri, want.uri);
        std::vector<Lv2PortIdentity> got;
        for (uint32_t i = 0; i < variant.audioPortCount; ++i) {
            got.push_back({i, variant.audioPorts[i].symbol, variant.audioPorts[i].name});
        }
        for (uint32_t c = 0; c < pelvar_plugins::kControlCount; ++c) {
            // Controls follow the audio ports: in stereo, with 4 audio ports, the controls get 4
            // to 7, and in mono, with 2, they get 2 to 5. Adding an audio port would shift every
            // control index.
            got.push_back({variant.audioPortCount + c, pelvar_plugins::kControls[c].symbol,
                           pelvar_plugins::kControls[c].name});
        }
        // Stops here on a length mismatch, so the loop cannot run past the shorter list.
        ASSERT_EQ(got.size(), want.ports.size());
        for (size_t p = 0; p < got.size(); ++p) {
            EXPECT_EQ(got[p].index, want.ports[p].index);
            EXPECT_STREQ(got[p].symbol, want.ports[p].symbol);
            EXPECT_STREQ(got[p].name, want.ports[p].name);
        }
    }
    const pelvar_plugins::Control& strength = pelvar_plugins::kControls[pelvar_plugins::kStrength];
    EXPECT_EQ(strength.minimum, 0.0f);
    EXPECT_EQ(strength.maximum, 1.0f);
    EXPECT_EQ(strength.defaultValue, 0.5f);
    const pelvar_plugins::Control& enabled = pelvar_plugins::kControls[pelvar_plugins::kEnabled];
    EXPECT_EQ(enabled.defaultValue, 1.0f);
}

// The bundle's description states the same ports, in the same order, with the mode choices
// of the table.
TEST(PublishedDescription, Lv2BundleStatesThePublishedPorts) {
    // The file name is appended directly, so the directory macro has to end with a separator.
    std::ifstream file(std::string(PELVAR_LV2_BUNDLE_DIR) + "pelvar.ttl");
    ASSERT_TRUE(file) << PELVAR_LV2_BUNDLE_DIR;
    std::stringstream text;
    text << file.rdbuf();
    const std::string ttl = text.str();
    // Each port states its index, then its symbol, then its name.
    std::vector<std::string> got;
    // Returns the text between the end of `key`, which includes the opening quote, and the next
    // quote. It moves `at` to that closing quote, so successive calls walk forward through the
    // file: from `lv2:symbol "in_l"` it returns in_l.
    const auto quoted = [&ttl](const char* key, size_t* at) {
        *at = ttl.find(key, *at) + std::strlen(key);
        const size_t end = ttl.find('"', *at);
        const std::string value = ttl.substr(*at, end - *at);
        *at = end;
        return value;
    };
    // Each search resumes where the last name ended, so a port is read once and in file order.
    for (size_t at = ttl.find("lv2:index "); at != std::string::npos;
         at = ttl.find("lv2:index ", at)) {
        at += std::strlen("lv2:index ");
        // The index runs up to the next space, so the Turtle must put one between the number and
        // what follows.
        const std::string index = ttl.substr(at, ttl.find(' ', at) - at);
        // Symbol before name, matching the file: both searches go forward, and the other order
        // would skip this port's symbol.
        const std::string symbol = quoted("lv2:symbol \"", &at);
        const std::string name = quoted("lv2:name \"", &at);
        got.push_back(index + " " + symbol + " " + name);
    }
    std::vector<std::string> want;
    for (const Lv2Identity& plugin : kPublishedLv2) {
        EXPECT_NE(ttl.find("<" + std::string(plugin.uri) + ">"), std::string::npos) << plugin.uri;
        for (const Lv2PortIdentity& p : plugin.ports) {
            // Built in the same form as the entries read from the file, for example "4 strength
            // Strength" for stereo.
            want.push_back(std::to_string(p.index) + " " + p.symbol + " " + p.name);
        }
    }
    // Comparing the whole lists catches missing, extra and reordered ports at once.
    EXPECT_EQ(got, want);
    for (const pelvar_plugins::ModeChoice& choice : pelvar_plugins::kModeChoices) {
        // Matched as exact text, spacing included, so a change in how the build writes scale
        // points has to be repeated here.
        const std::string point = "[ rdfs:label \"" + std::string(choice.label) +
                                  "\" ; rdf:value " + std::to_string(choice.value) + " ]";
        EXPECT_NE(ttl.find(point), std::string::npos) << point;
    }
}

}  // namespace
}  // namespace pelvar_plugin_test
