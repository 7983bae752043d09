#pragma once

// The render loop: the input fed to the shared offline render call by call,
// and each call's output taken as it comes.
#include <cstdint>
#include <functional>
#include <memory>

#include "module_hosts/offline_render.h"
#include "built_in_material.h"
#include "tools/hostkit/hostkit.h"

namespace vesk::audition {

// Fills up to `frames` frames of input (right is unread for a mono input);
// fewer only at its end.
using InputFill = std::function<std::int32_t(float* left, float* right, std::int32_t frames)>;
// Takes one call's output.
using OutputTake = std::function<void(const float* left, const float* right, std::int32_t frames)>;

// Renders the input and its tail through the shared offline render, call by
// call, holding no more than a call of audio. `progress` hears the frames
// done after each call. Throws Failure(EXIT_MODULE_REFUSED) with the
// driver's reason when the library makes no instance.
hosts::RenderSummary renderStream(hostkit::Library& library, const hosts::RenderSettings& settings,
                                  const InputFill& fill, const OutputTake& take,
                                  const std::function<void(std::int64_t)>& progress = {});

// A render kept whole: the impulse response that --ir-report measures.
struct Render {
    StereoSignal output;
    hosts::RenderSummary summary;
};

// A signal in memory as a render's input.
InputFill fillFrom(const StereoSignal& signal);

Render renderWhole(hostkit::Library& library, const hosts::RenderSettings& settings, const StereoSignal& input);

} // namespace vesk::audition
