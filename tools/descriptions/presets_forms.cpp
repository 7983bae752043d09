/*
 * Writes the factory presets in three forms, each a walk over the one preset table: Turtle for the
 * LV2 manifest, an HTML table and JSON. A preset stores each value with the index of its pin; the
 * pin set turns that index into a symbol in the Turtle and JSON, and into the pin's name in the
 * HTML.
 */
#include "presets_forms.h"

#include <sstream>

#include "module_hosts/comma_list.h"
#include "module_hosts/presets.h"
#include "text_forms.h"

namespace vesk::descriptions {

using hosts::Preset;
using hosts::PresetValue;
using hosts::presets;

// The presets, whole, in the manifest: a host that applies a preset by its
// URI without listing the presets first finds its values there (a preset
// described in another file is read only once a host asks lilv to load it).
std::string presetsTurtle(const std::string& uri)
{
    std::ostringstream out;
    for (const Preset& preset : presets) {
        out << "\n<" << uri << "#" << preset.fragment << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri
            << "> ;\n\trdfs:label " << quotedString(preset.label) << " ;\n";
        if (preset.comment != nullptr)
            out << "\trdfs:comment " << quotedString(preset.comment) << " ;\n";
        // One object list holds the whole preset, so commas go only between items: Turtle takes
        // none before the closing full stop. A preset with no values would leave lv2:port without
        // an object.
        out << "\tlv2:port ";
        bool first = true;
        for (const PresetValue& value : preset.values) {
            out << (first ? "" : " ,\n\t\t") << "[ lv2:symbol " << quotedString(pinSet[value.pin].symbol)
                << " ; pset:value " << turtleDecimal(value.value) << " ]";
            first = false;
        }
        out << " .\n";
    }
    return out.str();
}

std::string presetsHtml()
{
    std::ostringstream out;
    out << "<table>\n<tr><th>Preset</th><th>Settings</th><th>What it is</th></tr>\n";
    for (const Preset& preset : presets) {
        out << "<tr><td>" << htmlText(preset.label) << "</td><td>";
        bool first = true;
        for (const PresetValue& value : preset.values) {
            const PinDescription& pin = pinSet[value.pin];
            out << (first ? "" : ", ") << htmlText(pin.name) << " ";
            // A list value is stored as a number, the index of its name, so 1 on a "No,Yes" pin
            // prints Yes. at() throws on an index past the list, so such a preset stops the run
            // instead of reading beyond the names.
            if (pin.kind == PinKind::list)
                out << htmlText(hosts::commaItems(pin.listText).at(static_cast<std::size_t>(value.value)).c_str());
            else
                out << shortest(value.value) << " V";
            first = false;
        }
        out << "</td><td>" << (preset.comment != nullptr ? htmlText(preset.comment) : "") << "</td></tr>\n";
    }
    out << "</table>";
    return out.str();
}

std::string presetsJson()
{
    std::ostringstream out;
    out << "[";
    bool firstPreset = true;
    for (const Preset& preset : presets) {
        out << (firstPreset ? "" : ",") << "\n{\"fragment\": " << quotedString(preset.fragment)
            << ", \"label\": " << quotedString(preset.label) << ", \"comment\": " << quotedString(preset.comment)
            << ", \"values\": {";
        firstPreset = false;
        bool firstValue = true;
        for (const PresetValue& value : preset.values) {
            // List values stay index numbers here, where the HTML form prints their names.
            out << (firstValue ? "" : ", ") << quotedString(pinSet[value.pin].symbol) << ": "
                << shortest(value.value);
            firstValue = false;
        }
        out << "}}";
    }
    out << "\n]\n";
    return out.str();
}

} // namespace vesk::descriptions
