// Writes the LV2 bundle's descriptions and the adapter's port constants from
// the module's one pin set and the presets, at build time:
//   make_bundle PLUGIN_TTL_HEAD BUNDLE_DIR PORTS_HEADER URI
//   make_bundle --presets-html OUTPUT   (the manual's table of the presets)
// PLUGIN_TTL_HEAD is the plug-in's own description (configured by CMake)
// with a line "#PORTS#" where the ports go. Writes manifest.ttl (with the
// presets) and vesk-reverb.ttl into BUNDLE_DIR, and PORTS_HEADER.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "module/pin_set.h"
#include "module_hosts/comma_list.h"
#include "module_hosts/presets.h"

namespace {

using namespace vesk;

// A Turtle decimal: the shortest text that reads back as the float.
std::string decimal(float value)
{
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    std::string out = text;
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

bool isToggle(const PinDescription& pin)
{
    return pin.kind == PinKind::list && std::string(pin.listText) == "No,Yes";
}

// The audio pins form two stereo groups, the input and the output, each
// with its left pin first; the input's is the one the output comes from.
struct Group {
    PinKind kind;
    const char* fragment;
    const char* label;
    const char* direction; // its pg: class
};
constexpr Group groups[] = {
    {PinKind::audioIn, "in", "Input", "InputGroup"},
    {PinKind::audioOut, "out", "Output", "OutputGroup"},
};

constexpr int audioPins(PinKind kind)
{
    int count = 0;
    for (const PinDescription& pin : pinSet)
        count += pin.kind == kind;
    return count;
}
static_assert(audioPins(PinKind::audioIn) == 2 && audioPins(PinKind::audioOut) == 2,
              "the audio pins are two stereo pairs");

const Group* groupOf(const PinDescription& pin)
{
    for (const Group& group : groups)
        if (group.kind == pin.kind)
            return &group;
    return nullptr;
}

// Left or right: the pin's place among the pins of its group.
const char* sideOf(int index)
{
    for (int pin = 0; pin < index; ++pin)
        if (pinSet[pin].kind == pinSet[index].kind)
            return "right";
    return "left";
}

std::string port(int index, const PinDescription& pin, const std::string& uri)
{
    std::ostringstream out;
    const bool audio = pin.kind == PinKind::audioIn || pin.kind == PinKind::audioOut;
    out << "\t\ta lv2:" << (pin.kind == PinKind::audioOut ? "OutputPort" : "InputPort") << " , lv2:"
        << (audio ? "AudioPort" : "ControlPort") << " ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted(pin.symbol) << " ;\n"
        << "\t\tlv2:name " << quoted(pin.name);
    if (pin.comment != nullptr)
        out << " ;\n\t\trdfs:comment " << quoted(pin.comment);
    if (const Group* group = groupOf(pin))
        out << " ;\n\t\tpg:group <" << uri << "#" << group->fragment << "> ;\n\t\tlv2:designation pg:"
            << sideOf(index);
    // No port is optional: a host that mishandles the property feeds an
    // output back into the optional input. (An R In connected to null is
    // still heard as the modular host's unplugged one.)
    if (pin.kind == PinKind::control) {
        out << " ;\n\t\tlv2:default " << decimal(std::stof(pin.defaultText)) << " ;\n"
            << "\t\tlv2:minimum " << decimal(pin.lowVolts) << " ;\n"
            << "\t\tlv2:maximum " << decimal(pin.highVolts) << " ;\n"
            << "\t\tunits:unit <" << uri << "#volt>";
    } else if (pin.kind == PinKind::list) {
        const std::vector<std::string> names = hosts::commaItems(pin.listText);
        out << " ;\n\t\tlv2:portProperty " << (isToggle(pin) ? "lv2:toggled" : "lv2:integer , lv2:enumeration")
            << " ;\n\t\tlv2:default " << pin.defaultText << " ;\n"
            << "\t\tlv2:minimum 0 ;\n"
            << "\t\tlv2:maximum " << names.size() - 1 << " ;\n"
            << "\t\tlv2:scalePoint ";
        for (std::size_t i = 0; i < names.size(); ++i)
            out << (i ? " , " : "") << "[\n\t\t\trdfs:label " << quoted(names[i].c_str()) << " ;\n\t\t\trdf:value "
                << i << "\n\t\t]";
    }
    return out.str();
}

std::string pluginTurtle(const std::string& head, const std::string& uri)
{
    std::ostringstream ports;
    ports << "\tpg:mainInput <" << uri << "#" << groups[0].fragment << "> ;\n"
          << "\tpg:mainOutput <" << uri << "#" << groups[1].fragment << "> ;\n"
          << "\tlv2:port [\n";
    for (int i = 0; i < PIN_SET_SIZE; ++i)
        ports << (i ? "\n\t] , [\n" : "") << port(i, pinSet[i], uri);
    ports << "\n\t] .\n";
    for (const Group& group : groups) {
        ports << "\n<" << uri << "#" << group.fragment << ">\n\ta pg:StereoGroup , pg:" << group.direction
              << " ;\n\tlv2:symbol " << quoted(group.fragment) << " ;\n\trdfs:label " << quoted(group.label);
        if (group.kind == PinKind::audioOut)
            ports << " ;\n\tpg:source <" << uri << "#" << groups[0].fragment << ">";
        ports << " .\n";
    }
    const std::string marker = "#PORTS#";
    const std::size_t at = head.find(marker);
    if (at == std::string::npos)
        return "";
    return head.substr(0, at) + ports.str() + head.substr(at + marker.size());
}

// The presets, whole, in the manifest: a host that applies a preset by its
// URI without listing the presets first finds its values there (a preset
// described in another file is read only once a host asks lilv to load it).
std::string presetsTurtle(const std::string& uri)
{
    std::ostringstream out;
    for (const hosts::Preset& preset : hosts::presets) {
        out << "\n<" << uri << "#" << preset.fragment << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri
            << "> ;\n\trdfs:label " << quoted(preset.label) << " ;\n";
        if (preset.comment != nullptr)
            out << "\trdfs:comment " << quoted(preset.comment) << " ;\n";
        out << "\tlv2:port ";
        bool first = true;
        for (const hosts::PresetValue& value : preset.values) {
            out << (first ? "" : " ,\n\t\t") << "[ lv2:symbol " << quoted(pinSet[value.pin].symbol)
                << " ; pset:value " << decimal(value.value) << " ]";
            first = false;
        }
        out << " .\n";
    }
    return out.str();
}

std::string escaped(const char* text)
{
    std::string out;
    for (const char* c = text; *c != '\0'; ++c)
        out += *c == '<' ? "&lt;" : *c == '>' ? "&gt;" : *c == '&' ? "&amp;" : std::string(1, *c);
    return out;
}

// The manual's table of the presets: rows of name, settings and comment.
std::string presetsHtml()
{
    std::ostringstream out;
    for (const hosts::Preset& preset : hosts::presets) {
        out << "<tr><td>" << escaped(preset.label) << "</td><td>";
        bool first = true;
        for (const hosts::PresetValue& value : preset.values) {
            const PinDescription& pin = pinSet[value.pin];
            out << (first ? "" : ", ") << escaped(pin.name) << " ";
            if (pin.kind == PinKind::list)
                out << escaped(hosts::commaItems(pin.listText).at(static_cast<std::size_t>(value.value)).c_str());
            else
                out << value.value << " V";
            first = false;
        }
        out << "</td><td>" << (preset.comment != nullptr ? escaped(preset.comment) : "") << "</td></tr>\n";
    }
    return out.str();
}

std::string manifestTurtle(const std::string& uri)
{
    std::ostringstream out;
    out << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
        << "<" << uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <vesk-reverb-lv2.so> ;\n"
        << "\trdfs:seeAlso <vesk-reverb.ttl> .\n"
        << presetsTurtle(uri);
    return out.str();
}

std::string portsHeader()
{
    std::ostringstream out;
    out << "#pragma once\n\n// Generated from module/pin_set.h by lv2/make_bundle.cpp: the LV2 port\n"
        << "// indices, which are the module's pin indices.\n\n"
        << "#include <cstdint>\n\nnamespace vesk::lv2 {\n\nenum Port : std::uint32_t {\n";
    for (int i = 0; i < PIN_SET_SIZE; ++i) {
        std::string name = pinSet[i].symbol;
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out << "    PORT_" << name << " = " << i << ",\n";
    }
    out << "    PORT_COUNT = " << PIN_SET_SIZE << "\n};\n\n} // namespace vesk::lv2\n";
    return out.str();
}

bool write(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--presets-html")
        return write(argv[2], presetsHtml()) ? 0 : 1;
    if (argc != 5) {
        std::cerr << "usage: make_bundle PLUGIN_TTL_HEAD BUNDLE_DIR PORTS_HEADER URI\n"
                     "       make_bundle --presets-html OUTPUT\n";
        return 2;
    }
    std::ifstream headFile(argv[1], std::ios::binary);
    std::stringstream head;
    head << headFile.rdbuf();
    const std::string bundle = argv[2], uri = argv[4];
    const std::string plugin = pluginTurtle(head.str(), uri);
    if (plugin.empty()) {
        std::cerr << "make_bundle: no #PORTS# line in " << argv[1] << "\n";
        return 1;
    }
    const char* const written[] = {"vesk-reverb.ttl", "manifest.ttl"};
    if (!write(bundle + "/" + written[0], plugin) || !write(bundle + "/" + written[1], manifestTurtle(uri)) ||
        !write(argv[3], portsHeader())) {
        std::cerr << "make_bundle: cannot write the bundle's files\n";
        return 1;
    }
    // Turtle that an earlier build wrote and this one does not would still
    // be read by hosts, and installed and packaged with the bundle.
    for (const auto& entry : std::filesystem::directory_iterator(bundle)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".ttl" && std::find(std::begin(written), std::end(written), name) == std::end(written))
            std::filesystem::remove(entry.path());
    }
    return 0;
}
