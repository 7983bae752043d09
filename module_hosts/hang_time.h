#pragma once

// How long a host of ours waits on silence, at `sampleRate`, in frames: the
// driver's stand-in for sleep waits this long on silent inputs before it
// puts a module aside, and a render's automatic tail ends once everything
// has been silent for the hang time. Stated here once for every host of
// ours; the module keeps its own hang time.

#include <cstdint>

#include "reverb/tuning.h"

namespace vesk::hosts {

// Half a second, in whole frames; none at a rate that is no rate (NaN, not
// above 0, or past any real one).
constexpr std::int64_t halfSecondFrames(double sampleRate)
{
    return sampleRate > 0.0 && sampleRate < 1e9 ? static_cast<std::int64_t>(sampleRate) / 2 : 0;
}

// The frames an echo takes through the reverberation's longest path: the
// longest comb and every allpass of the right channel. Output can be silent
// that long before the reverberation arrives, whatever the rate.
constexpr std::int64_t longestEchoFrames()
{
    std::int64_t frames = tuning::combLengths[tuning::combCount - 1] + tuning::stereoSpread;
    for (int length : tuning::allpassLengths)
        frames += length + tuning::stereoSpread;
    return frames;
}

// Half a second, and never less than the reverberation takes to arrive (a
// rate that is no rate gives that alone).
constexpr std::int64_t hangFrames(double sampleRate)
{
    const std::int64_t halfSecond = halfSecondFrames(sampleRate);
    return halfSecond > longestEchoFrames() ? halfSecond : longestEchoFrames();
}

} // namespace vesk::hosts
