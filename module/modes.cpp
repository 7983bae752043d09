// How the Gate input acts on the reverberation in each mode: it sets the
// engine's mode and wet level, which the caller's update then takes in.
#include "reverb_module.h"

namespace vesk {

void ReverbModule::applyMode(std::int32_t start, float mix)
{
    const float gate = gateIn[start];
    const bool gateOpen = gate > 0.0f; // NaN counts as closed

    switch (modeSelect) {
    case MODE_FREEZE:
        reverb.mode = gateOpen ? 0.5f : 0.0f;
        break;
    case MODE_GATED:
        if (gateOpen) {
            // The mapped wet level stands; the release position is kept, so a
            // gate that falls again resumes its release where it was.
            gateLevel = gate;
        } else if (gateLevel > 0.0f) {
            // The level comes from the position before this call's step.
            reverb.wet = ((mix + 0.5f) * (1.0f - releasePosition)) * 3.0f;
            if (releasePosition < 1.0f)
                releasePosition = inverseBlockSize + releasePosition;
            else
                gateLevel = 0.0f;
        } else {
            releasePosition = 0.0f;
            reverb.wet = 0.0f;
        }
        break;
    default:
        break;
    }
}

} // namespace vesk
