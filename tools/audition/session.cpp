/*
 * Opens an offline render on a loaded module library and, for callers that want the result in
 * memory, drives it to its end. renderWhole gets its render from openRender, feeds the input in
 * block by block, appends what each step yields, and takes the summary once a step yields nothing.
 */
#include "session.h"

#include <algorithm>
#include <cmath>

#include "module_hosts/tool_limits.h"
#include "options.h"

namespace vesk::audition {

std::unique_ptr<hosts::OfflineRender> openRender(hostkit::Library& library, const hosts::RenderSettings& settings)
{
    auto render = std::make_unique<hosts::OfflineRender>(settings);
    const driver::Refusal refusal = render->open(library.getModuleProperties, library.makeModule);
    if (refusal != driver::Refusal::none)
        throw Failure(EXIT_MODULE_REFUSED, std::string("cannot host Vesk-Reverb: ") + driver::describe(refusal));
    return render;
}

Render renderWhole(hostkit::Library& library, const hosts::RenderSettings& settings, const StereoSignal& input,
                   const std::function<void(double)>& progress)
{
    const auto render = openRender(library, settings);
    Render whole;
    const std::int32_t call = render->callSize();
    std::size_t read = 0;
    // The fraction done, of the longest the render may be.
    const double tail = settings.tailSeconds.value_or(hosts::longestAutomaticTail);
    // One second of input at 48000 Hz with a 2 second tail gives 48000 + 96000 = 144000.
    const double longest = static_cast<double>(input.frames()) + std::round(tail * settings.sampleRate);
    for (;;) {
        // Falls to 0 once the input is used up, and the loop goes on stepping to collect the tail:
        // 1000 frames at a call size of 512 go in as 512, 488, 0, 0 and so on.
        const auto given = static_cast<std::int32_t>(std::min<std::size_t>(call, input.frames() - read));
        std::copy_n(input.left.begin() + static_cast<std::ptrdiff_t>(read), given, render->input(0));
        if (!input.mono)
            std::copy_n(input.right.begin() + static_cast<std::ptrdiff_t>(read), given, render->input(1));
        read += static_cast<std::size_t>(given);
        const std::int32_t frames = render->step(given);
        if (frames == 0)
            break;
        whole.output.left.insert(whole.output.left.end(), render->output(0), render->output(0) + frames);
        whole.output.right.insert(whole.output.right.end(), render->output(1), render->output(1) + frames);
        if (progress)
            progress(static_cast<double>(render->frame()) / longest);
    }
    whole.summary = render->summary();
    return whole;
}

} // namespace vesk::audition
