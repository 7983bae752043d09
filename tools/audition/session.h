#pragma once

#include <functional>

#include "module_hosts/offline_render.h"
#include "signals.h"
#include "tools/hostkit/hostkit.h"

namespace vesk::audition {

// A render kept whole: the impulse response that --ir-report measures.
struct Render {
    StereoSignal output;
    hosts::RenderSummary summary;
};

// Opens the shared offline render on the library; throws
// Failure(EXIT_MODULE_REFUSED) with the driver's reason when it makes no
// instance.
std::unique_ptr<hosts::OfflineRender> openRender(hostkit::Library& library, const hosts::RenderSettings& settings);

// Renders `input` and its tail into memory. `progress` hears the fraction
// done, now and then.
Render renderWhole(hostkit::Library& library, const hosts::RenderSettings& settings, const StereoSignal& input,
                   const std::function<void(double)>& progress = {});

} // namespace vesk::audition
