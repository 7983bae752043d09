#pragma once

// The factory presets in each form that carries them: the LV2 manifest's
// Turtle, the manual's HTML table and the web page's JSON.

#include <string>

namespace vesk::descriptions {

// The presets as pset:Preset descriptions of the plug-in `uri`, each whole.
std::string presetsTurtle(const std::string& uri);

// The manual's table: name, settings and what it is, one row each.
std::string presetsHtml();

// A JSON array; each preset its fragment, label, comment and the value it
// gives each pin, by the pin's symbol.
std::string presetsJson();

} // namespace vesk::descriptions
