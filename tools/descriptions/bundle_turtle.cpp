/*
 * Builds the LV2 bundle's text from the pin set and returns it as strings; nothing here touches a
 * file. pluginTurtle splices the ports and their two stereo groups into the caller's head, with
 * port writing each pin and groupOf and sideOf placing the audio ones. manifestTurtle appends the
 * presets to the plug-in's entry. portsHeader numbers the pins in the same order as pluginTurtle,
 * so its constants agree with the lv2:index values.
 */
#include "bundle_turtle.h"

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "module/pin_set.h"
#include "module_hosts/comma_list.h"
#include "presets_forms.h"
#include "text_forms.h"

namespace vesk::descriptions {

namespace {

bool isToggle(const PinDescription& pin)
{
    // The match is exact: a two-name list with other words, or these in another order, is written
    // as an enumeration.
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
// Order matters: pluginTurtle takes entry 0 as the main input and the output's source, and entry 1
// as the main output.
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
    // An earlier pin of the same kind makes this one the right; that is enough because the
    // assertion above holds each audio kind to exactly two pins.
    for (int pin = 0; pin < index; ++pin)
        if (pinSet[pin].kind == pinSet[index].kind)
            return "right";
    return "left";
}

std::string port(int index, const PinDescription& pin, const std::string& uri)
{
    // Each optional part opens with the " ;" that ends the part before it, so the text ends
    // without one and the caller can close the bracket after any kind of pin.
    std::ostringstream out;
    const bool audio = pin.kind == PinKind::audioIn || pin.kind == PinKind::audioOut;
    out << "\t\ta lv2:" << (pin.kind == PinKind::audioOut ? "OutputPort" : "InputPort") << " , lv2:"
        << (audio ? "AudioPort" : "ControlPort") << " ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quotedString(pin.symbol) << " ;\n"
        << "\t\tlv2:name " << quotedString(pin.name);
    if (pin.comment != nullptr)
        out << " ;\n\t\trdfs:comment " << quotedString(pin.comment);
    if (const Group* group = groupOf(pin))
        out << " ;\n\t\tpg:group <" << uri << "#" << group->fragment << "> ;\n\t\tlv2:designation pg:"
            << sideOf(index);
    // No port is optional: a host that mishandles the property feeds an
    // output back into the optional input. (An R In connected to null is
    // still heard as the modular host's unplugged one.)
    if (pin.kind == PinKind::control) {
        out << " ;\n\t\tlv2:default " << turtleDecimal(std::stof(pin.defaultText)) << " ;\n"
            << "\t\tlv2:minimum " << turtleDecimal(pin.lowVolts) << " ;\n"
            << "\t\tlv2:maximum " << turtleDecimal(pin.highVolts) << " ;\n"
            << "\t\tunits:unit <" << uri << "#volt>";
    } else if (pin.kind == PinKind::list) {
        // A list's value is the index of its name: "No,Yes" gives a range of 0 to 1, with scale
        // point 0 for No and 1 for Yes. The default is written as it stands, so the pin set must
        // hold it as an index, not a name.
        const std::vector<std::string> names = hosts::commaItems(pin.listText);
        out << " ;\n\t\tlv2:portProperty " << (isToggle(pin) ? "lv2:toggled" : "lv2:integer , lv2:enumeration")
            << " ;\n\t\tlv2:default " << pin.defaultText << " ;\n"
            << "\t\tlv2:minimum 0 ;\n"
            << "\t\tlv2:maximum " << names.size() - 1 << " ;\n"
            << "\t\tlv2:scalePoint ";
        for (std::size_t i = 0; i < names.size(); ++i)
            out << (i ? " , " : "") << "[\n\t\t\trdfs:label " << quotedString(names[i].c_str()) << " ;\n\t\t\trdf:value "
                << i << "\n\t\t]";
    }
    return out.str();
}

} // namespace

std::string pluginTurtle(const std::string& head, const std::string& uri)
{
    std::ostringstream ports;
    ports << "\tpg:mainInput <" << uri << "#" << groups[0].fragment << "> ;\n"
          << "\tpg:mainOutput <" << uri << "#" << groups[1].fragment << "> ;\n"
          << "\tlv2:port [\n";
    for (int i = 0; i < PIN_SET_SIZE; ++i)
        ports << (i ? "\n\t] , [\n" : "") << port(i, pinSet[i], uri);
    // Ends the plug-in's own statement, so the head must leave that statement open before the
    // marker; the groups that follow are statements of their own.
    ports << "\n\t] .\n";
    for (const Group& group : groups) {
        ports << "\n<" << uri << "#" << group.fragment << ">\n\ta pg:StereoGroup , pg:" << group.direction
              << " ;\n\tlv2:symbol " << quotedString(group.fragment) << " ;\n\trdfs:label " << quotedString(group.label);
        if (group.kind == PinKind::audioOut)
            ports << " ;\n\tpg:source <" << uri << "#" << groups[0].fragment << ">";
        ports << " .\n";
    }
    const std::string marker = "#PORTS#";
    const std::size_t at = head.find(marker);
    // writeBundle takes the empty text as a failure and stops before it writes a file.
    if (at == std::string::npos)
        return "";
    return head.substr(0, at) + ports.str() + head.substr(at + marker.size());
}

std::string manifestTurtle(const std::string& uri)
{
    std::ostringstream out;
    // The presets appended below rely on these prefixes and declare none themselves, so pset is
    // needed although the plug-in's entry does not use it.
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
    out << "#pragma once\n\n// Generated from module/pin_set.h by tools/descriptions: the LV2 port\n"
        << "// indices, which are the module's pin indices.\n\n"
        << "#include <cstdint>\n\nnamespace vesk::lv2 {\n\nenum Port : std::uint32_t {\n";
    for (int i = 0; i < PIN_SET_SIZE; ++i) {
        std::string name = pinSet[i].symbol;
        // Goes through unsigned char because std::toupper is undefined for a negative char. A
        // symbol "mix" at index 3 would come out as PORT_MIX = 3.
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out << "    PORT_" << name << " = " << i << ",\n";
    }
    out << "    PORT_COUNT = " << PIN_SET_SIZE << "\n};\n\n} // namespace vesk::lv2\n";
    return out.str();
}

} // namespace vesk::descriptions
