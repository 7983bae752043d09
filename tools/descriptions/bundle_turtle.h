#pragma once

// The LV2 bundle's descriptions, from the module's one pin set and the
// presets: the plug-in's Turtle, the manifest (with the presets) and the
// adapter's port constants.

#include <string>

namespace vesk::descriptions {

// `head` is the plug-in's own description with a line "#PORTS#" where the
// ports go; empty when it has no such line.
std::string pluginTurtle(const std::string& head, const std::string& uri);

std::string manifestTurtle(const std::string& uri);

// A C++ header: the LV2 port indices, which are the module's pin indices.
std::string portsHeader();

} // namespace vesk::descriptions
