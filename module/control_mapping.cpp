// Control inputs, read once per call at its first position, mapped into the
// engine's parameters. The caller derives the engine's coefficients once
// they are all set (see processBlock).
#include "control_range.h"
#include "reverb_module.h"

namespace vesk {

float ReverbModule::mapControls(std::int32_t start)
{
    reverb.roomSize = roomSizeFor(sizeIn[start]);
    reverb.width = widthRange.clamp(widthIn[start]);
    reverb.damp = dampRange.clamp(dampIn[start]) * 0.4f;
    const float mix = mixRange.clamp(mixIn[start]);
    reverb.wet = mix * 3.0f + 1.5f;
    // The sample loop reads dry directly.
    reverb.dry = (0.5f - mix) * 2.0f;
    return mix;
}

} // namespace vesk
