#pragma once

// What every host of ours tells its user of a render's settings: a control
// held to its pin's range, a Gate schedule the mode does not read, a long
// Gated release, and an output past what the host keeps in memory.

#include <cstdint>
#include <string>

#include "module/pin_set.h"

namespace vesk::hosts {

// The volts the module takes for a control set to `volts`: held to the
// pin's range, except below the Mix's, which bypasses.
double heldVolts(PinIndex pin, double volts);

// The note for a control set past the range the module holds it to, or
// empty: "--size 50 is above 9.8 V: using 9.8". The Mix has no low end to
// note (below -5 V bypasses).
std::string clampNote(const std::string& name, PinIndex pin, double volts);

// The note for a Gate schedule that the mode does not read, or empty.
std::string unusedGateNote(const std::string& name, std::int32_t mode);

// In Gated mode, a release longer than a second: the release steps once per
// call by 1 / block size, so it lasts block size calls. Empty otherwise.
// `blockName` is how the host names its block setting.
std::string gatedReleaseNote(const std::string& blockName, std::int32_t mode, std::int32_t blockSize,
                             std::int32_t callSize, double sampleRate);

// The refusal of a render whose output would pass the `mostFrames` that
// `keeper` ("the page") holds whole in memory, at `sampleRate`: what fits,
// in frames and seconds.
std::string keptOutputRefusal(const std::string& keeper, std::int64_t mostFrames, double sampleRate);

} // namespace vesk::hosts
