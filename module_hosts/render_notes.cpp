/*
 * Builds the sentences that tell a user how a render's settings will act; the notes come back
 * empty when there is nothing to say. clampNote compares the asked volts with what heldVolts
 * returns, so the note follows the same rule as the clamp. Nothing here changes a setting or stops
 * a render.
 */
#include "render_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "numbers.h"
#include "pin_settings.h"

namespace vesk::hosts {

double heldVolts(PinIndex pin, double volts)
{
    const PinDescription& description = pinSet[pin];
    if (volts > description.highVolts)
        return description.highVolts;
    // A Mix of -7 V stays -7 V, while its high end is still held. NaN fails both comparisons and
    // is returned as it came.
    if (volts < description.lowVolts && pin != PIN_MIX)
        return description.lowVolts;
    return volts;
}

std::string clampNote(const std::string& name, PinIndex pin, double volts)
{
    const double held = heldVolts(pin, volts);
    // NaN never equals itself, so without the second test it would get a note.
    if (held == volts || std::isnan(volts))
        return {};
    return name + " " + spelled(volts, 6) + " is " + (held > volts ? "below" : "above") + " " + spelled(held, 6) +
           " V: using " + spelled(held, 6);
}

std::string gatedReleaseNote(const std::string& blockName, std::int32_t mode, std::int32_t blockSize,
                             std::int32_t callSize, double sampleRate)
{
    if (mode != MODE_ITEM_GATED)
        return {};
    // A call size of zero or less means that each call is a whole block.
    const std::int32_t call = callSize > 0 ? callSize : blockSize;
    // The block size is the number of calls and `call` the samples in each: 1024 * 1024 / 48000 is
    // about 21.85 s. Converting before multiplying keeps large sizes from overflowing 32 bits.
    const double release = static_cast<double>(blockSize) * call / sampleRate;
    if (!(release > 1.0))
        return {};
    char text[160];
    // A call cannot be longer than its block, so the suggested block caps it at 64, while a call
    // of 16 stays 16.
    std::snprintf(text, sizeof text, " calls: %.2f s at this block size (%s %d gives %.2f s)", release,
                  blockName.c_str(), static_cast<int>(shortBlock),
                  static_cast<double>(shortBlock) * std::min(call, shortBlock) / sampleRate);
    return "Gated: the release lasts " + std::to_string(blockSize) + text;
}

std::string keptOutputRefusal(const std::string& keeper, std::int64_t mostFrames, double sampleRate)
{
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(mostFrames) / sampleRate);
    return "the output would pass the " + std::to_string(mostFrames) + " frames (" + seconds + " at " +
           spelled(sampleRate) + " Hz) that " + keeper +
           " keeps whole in memory for its download: choose a shorter tail, a shorter input or a lower rate";
}

std::string unusedGateNote(const std::string& name, std::int32_t mode)
{
    // Every mode but these two gets the note.
    if (mode == MODE_ITEM_FREEZE || mode == MODE_ITEM_GATED)
        return {};
    return name + " does nothing in Normal mode: only Freeze and Gated read the Gate";
}

} // namespace vesk::hosts
