// Writes the LV2 bundle's description (manifest.ttl, pelvar.ttl) from the plugin description,
// so that LV2 states the same ports, ranges and mode choices as every other format. Run by the
// build: pelvar_lv2_ttl BUNDLE_DIR BINARY_NAME MINOR_VERSION MICRO_VERSION.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/AlignedDenoiser.h"
#include "description/PluginDescription.h"

namespace {

using pelvar_plugins::Control;
using pelvar_plugins::ControlKind;
using pelvar_plugins::Designation;
using pelvar_plugins::Variant;

// Holds its own angle brackets, because it is streamed as a Turtle IRI right after doap:license.
constexpr const char* kLicence = "<http://opensource.org/licenses/mit>";

// The suffix goes inside the brackets, so "#in" on the stereo variant names its input group as
// <urn:pelvar:lv2:stereo#in>.
std::string Uri(const Variant& variant, const char* suffix = "") {
    return "<" + std::string(variant.lv2Uri) + suffix + ">";
}

// Continuous controls are written with a decimal point (0.0, 0.5), the others as integers.
std::string Number(float value, bool isContinuous) {
    char text[32];
    if (!isContinuous) {
        // The cast drops any fraction, so only controls with whole values may be written this way.
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
    } else if (value == static_cast<float>(static_cast<int>(value))) {
        // A whole value needs its ".0" added by hand: %g would print 1.0 as "1", which Turtle
        // reads as an integer.
        std::snprintf(text, sizeof(text), "%d.0", static_cast<int>(value));
    } else {
        // Gives up to six significant digits, so 0.5 becomes "0.5". The program never calls
        // setlocale, so the decimal separator is a point.
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    }
    return text;
}

// Writes the variant's two port groups as subjects of their own. WriteAudioPort and the
// pg:mainInput and pg:mainOutput lines refer to them by the same "#in" and "#out" URIs, so the
// suffixes must change together.
void WriteGroups(std::ostream& out, const Variant& variant) {
    const char* group = variant.isStereo ? "pg:StereoGroup" : "pg:MonoGroup";
    out << Uri(variant, "#in") << "\n\ta pg:InputGroup , " << group
        << " ;\n\tlv2:symbol \"in\" ;\n\tlv2:name \"Input\" .\n\n";
    out << Uri(variant, "#out") << "\n\ta pg:OutputGroup , " << group
        << " ;\n\tlv2:symbol \"out\" ;\n\tlv2:name \"Output\" ;\n\tpg:source "
        << Uri(variant, "#in") << " .\n\n";
}

// Writes the inside of one port node; WritePlugin supplies the brackets around it, so the last
// property ends without a semicolon. The channel is worked out as in the library's ConnectPort:
// stereo port 3 gives 3 - 4 / 2 = 1, hence pg:right.
void WriteAudioPort(std::ostream& out, const Variant& variant, uint32_t index) {
    const pelvar_plugins::AudioPort& port = variant.audioPorts[index];
    // Stereo inputs and outputs are left then right; mono ones are the centre.
    const uint32_t channel = port.isInput ? index : index - variant.audioPortCount / 2;
    const char* designation = !variant.isStereo ? "pg:center"
                              : channel == 0    ? "pg:left"
                                                : "pg:right";
    out << "\t\ta lv2:" << (port.isInput ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol \"" << port.symbol << "\" ;\n"
        << "\t\tlv2:name \"" << port.name << "\" ;\n"
        << "\t\tpg:group " << Uri(variant, port.isInput ? "#in" : "#out") << " ;\n"
        << "\t\tlv2:designation " << designation << "\n";
}

// Writes the inside of one control port node. The index is the LV2 port number, not the position
// in kControls: the first control is port 4 in the stereo variant, after four audio ports, and
// port 2 in the mono one.
void WriteControlPort(std::ostream& out, const Control& control, uint32_t index) {
    const bool isOutput = control.kind == ControlKind::kLatency;
    const bool isContinuous = control.kind == ControlKind::kContinuous;
    out << "\t\ta lv2:" << (isOutput ? "OutputPort" : "InputPort") << " , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol \"" << control.symbol << "\" ;\n"
        << "\t\tlv2:name \"" << control.name << "\" ;\n";
    if (control.designation == Designation::kEnabled) {
        out << "\t\tlv2:designation lv2:enabled ;\n";
    } else if (control.designation == Designation::kLatency) {
        out << "\t\tlv2:designation lv2:latency ;\n";
    }
    // The latency is written by the plugin, so a default for the host to set would have no
    // meaning.
    if (!isOutput)
        out << "\t\tlv2:default " << Number(control.defaultValue, isContinuous) << " ;\n";
    // The maximum is left without a semicolon or line end, because each case below either finishes
    // the node or continues it with further properties.
    out << "\t\tlv2:minimum " << Number(control.minimum, isContinuous) << " ;\n"
        << "\t\tlv2:maximum " << Number(control.maximum, isContinuous);
    switch (control.kind) {
        case ControlKind::kContinuous:
            out << "\n";
            break;
        case ControlKind::kEnumeration:
            out << " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint ";
            // The comma goes before each choice but the first, so the list has no trailing comma,
            // which Turtle would reject.
            for (size_t i = 0; i < pelvar_plugins::kModeCount; ++i) {
                const pelvar_plugins::ModeChoice& choice = pelvar_plugins::kModeChoices[i];
                out << (i == 0 ? "" : " ,\n\t\t\t") << "[ rdfs:label \"" << choice.label
                    << "\" ; rdf:value " << choice.value << " ]";
            }
            out << "\n";
            break;
        case ControlKind::kToggle:
            out << " ;\n\t\tlv2:portProperty lv2:toggled\n";
            break;
        case ControlKind::kLatency:
            out << " ;\n\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
                << "\t\trdfs:comment \"Constant delay of the output, in frames.\"\n";
            break;
    }
}

// The version strings go into the text unquoted and must therefore be plain integers. Names and
// labels are placed between quotes without escaping, so the description's strings must not contain
// quotes or backslashes.
void WritePlugin(std::ostream& out, const Variant& variant, const std::string& minor,
                 const std::string& micro) {
    // The groups come first because each is a complete statement, and the plugin's own statement
    // stays open from here until its last port.
    WriteGroups(out, variant);
    out << Uri(variant) << "\n"
        << "\ta lv2:SpectralPlugin , lv2:Plugin ;\n"
        << "\tdoap:name \"" << variant.name << "\" ;\n"
        << "\tdoap:license " << kLicence << " ;\n"
        << "\tlv2:project <urn:pelvar:lv2:project> ;\n"
        << "\tfoaf:maker <urn:pelvar:lv2:maker> ;\n"
        << "\trdfs:comment \"Real-time noise reduction for "
        << (variant.isStereo ? "stereo" : "mono") << " audio at any rate from "
        << pelvar_plugins::kMinRateHz << " to " << pelvar_plugins::kMaxRateHz
        << " Hz, with a constant latency (" << PELVAR_STREAM_LATENCY_PAIRS
        << " frames at 44100 and 48000 Hz).\" ;\n"
        << "\tlv2:minorVersion " << minor << " ;\n"
        << "\tlv2:microVersion " << micro << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
        << "\tpg:mainInput " << Uri(variant, "#in") << " ;\n"
        << "\tpg:mainOutput " << Uri(variant, "#out") << " ;\n"
        << "\tlv2:port [\n";
    // Audio ports first, then every control of the description, in its order.
    uint32_t index = 0;
    // The opening bracket of port 0 is already written, so only later ports need the separator
    // that closes one node and opens the next.
    for (; index < variant.audioPortCount; ++index) {
        if (index > 0) out << "\t] , [\n";
        WriteAudioPort(out, variant, index);
    }
    // The index carries on from the audio ports, so control c gets port audioPortCount + c.
    // ConnectPort subtracts the same count to find its slot, and changing the order on one side
    // alone would connect hosts to the wrong controls.
    for (uint32_t c = 0; c < pelvar_plugins::kControlCount; ++c, ++index) {
        out << "\t] , [\n";
        WriteControlPort(out, pelvar_plugins::kControls[c], index);
    }
    out << "\t] .\n";
}

// Builds pelvar.ttl: the prefixes, then the maker and project, which both plugins refer to and
// which are therefore written once, then the two variants. A new vocabulary term in any of the
// writers needs its prefix declared here.
std::string PluginDescriptionText(const std::string& minor, const std::string& micro) {
    std::ostringstream out;
    out << "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
           "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "\n"
           "# Written by the build from the plugin description; port indices are those of\n"
           "# the LV2 library. The latency is constant for an instance, also when bypassed: the\n"
           "# engine's delay plus the plugin's own priming at 44100 and 48000 Hz; at other rates,\n"
           "# where the plugin converts to 48000 Hz and back, plus the converters' delays\n"
           "# (largest at 192000 Hz).\n"
           "\n"
           "<urn:pelvar:lv2:maker>\n"
           "\ta foaf:Person ;\n"
        << "\tfoaf:name \"" << pelvar_plugins::kMaker << "\" .\n"
        << "\n"
           "<urn:pelvar:lv2:project>\n"
           "\ta doap:Project ;\n"
           "\tdoap:name \"Pelvar\" ;\n"
        << "\tdoap:license " << kLicence << " ;\n"
        << "\tdoap:maintainer <urn:pelvar:lv2:maker> .\n\n";
    WritePlugin(out, pelvar_plugins::kStereoVariant, minor, micro);
    out << "\n";
    WritePlugin(out, pelvar_plugins::kMonoVariant, minor, micro);
    return out.str();
}

// Builds the short file that a host reads first to find the plugins. The binary is a relative IRI,
// so it is looked up beside the manifest, and the rdfs:seeAlso name must match the file that main
// writes.
std::string ManifestText(const std::string& binary) {
    std::ostringstream out;
    out << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const Variant* variant :
         {&pelvar_plugins::kStereoVariant, &pelvar_plugins::kMonoVariant}) {
        out << "\n"
            << Uri(*variant) << "\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary
            << "> ;\n\trdfs:seeAlso <pelvar.ttl> .\n";
    }
    return out.str();
}

// Returns whether the whole text was written. Binary mode keeps the line ends the same on every
// platform.
bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    // One test covers a failed open, write or close, since the stream keeps its error state. It
    // must follow close, which flushes the buffer and may be the first step to fail on a full
    // disk.
    if (file) return true;
    std::cerr << "pelvar_lv2_ttl: cannot write " << path << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Four arguments plus the program name. Wrong usage returns 2 and a failed write returns 1, so
    // the build can tell them apart.
    if (argc != 5) {
        std::cerr << "usage: pelvar_lv2_ttl BUNDLE_DIR BINARY_NAME MINOR_VERSION MICRO_VERSION\n";
        return 2;
    }
    const std::string dir = argv[1];
    // If the manifest cannot be written, pelvar.ttl is not attempted. The directory must already
    // exist, as opening a file does not create it.
    return WriteFile(dir + "/manifest.ttl", ManifestText(argv[2])) &&
                   WriteFile(dir + "/pelvar.ttl", PluginDescriptionText(argv[3], argv[4]))
               ? 0
               : 1;
}
