#pragma once

// The web edition's one settings object: what the page has set, by key, for
// its next render and for its live instance alike.

#include "module_hosts/offline_render.h"

namespace vesk::web {

hosts::RenderSettings& pageSettings();

} // namespace vesk::web
