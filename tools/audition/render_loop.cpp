/*
 * Drives one offline render from the first input frame to the end of its tail. renderStream pulls
 * input through a fill callback, steps the render and hands each call's output to a take callback;
 * fillFrom makes such a fill over a signal in memory, and renderWhole joins the two and collects
 * the output. The render is over when a step yields no frames.
 */
#include "render_loop.h"

#include <algorithm>

#include "options.h"

namespace vesk::audition {

hosts::RenderSummary renderStream(hostkit::Library& library, const hosts::RenderSettings& settings,
                                  const InputFill& fill, const OutputTake& take,
                                  const std::function<void(std::int64_t)>& progress)
{
    hosts::OfflineRender render(settings);
    const driver::Refusal refusal = render.open(library.getModuleProperties, library.makeModule);
    if (refusal != driver::Refusal::none)
        throw Failure(EXIT_MODULE_REFUSED, std::string("cannot host Vesk-Reverb: ") + driver::describe(refusal));
    bool ended = false;
    for (;;) {
        std::int32_t given = 0;
        if (!ended) {
            given = fill(render.input(0), render.input(1), render.callSize());
            // A fill shorter than the call marks the end: 1000 frames at a call of 512 come as
            // 512, then 488, and the input is ended before that second step. Exactly 1024 frames
            // take a third fill, which gives 0.
            if (given < render.callSize()) {
                ended = true;
                render.endInput();
            }
        }
        const std::int32_t frames = render.step(given);
        if (frames == 0)
            break;
        take(render.output(0), render.output(1), frames);
        if (progress)
            progress(render.frame());
    }
    return render.summary();
}

InputFill fillFrom(const StereoSignal& signal)
{
    // Copies of the returned function share this position, so one fill makes a single pass. The
    // signal is held by reference and must outlive it.
    auto read = std::make_shared<std::size_t>(0);
    return [&signal, read](float* left, float* right, std::int32_t frames) {
        const auto given = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(frames),
                                                                           signal.frames() - *read));
        const auto from = static_cast<std::ptrdiff_t>(*read);
        std::copy_n(signal.left.begin() + from, given, left);
        if (!signal.mono)
            std::copy_n(signal.right.begin() + from, given, right);
        *read += static_cast<std::size_t>(given);
        return given;
    };
}

Render renderWhole(hostkit::Library& library, const hosts::RenderSettings& settings, const StereoSignal& input)
{
    Render whole;
    whole.summary = renderStream(library, settings, fillFrom(input),
                                 [&](const float* left, const float* right, std::int32_t frames) {
                                     whole.output.left.insert(whole.output.left.end(), left, left + frames);
                                     whole.output.right.insert(whole.output.right.end(), right, right + frames);
                                 });
    return whole;
}

} // namespace vesk::audition
