#pragma once

// The factory presets: starting points a user would choose from, in the
// module's volts (list pins by item index). Use Sleep Mode? is left to the
// user. Every edition offers these: the LV2 bundle's Turtle is generated
// from this and the pin set.

#include "module/pin_set.h"

namespace vesk::hosts {

struct PresetValue {
    PinIndex pin;
    float value;
};

// The pins a preset sets: every control, and the mode. Use Sleep Mode? is
// the user's.
constexpr bool presetSets(PinIndex pin)
{
    return pinSet[pin].kind == PinKind::control || pin == PIN_MODE;
}

constexpr int presetPinCount()
{
    int count = 0;
    for (int pin = 0; pin < PIN_SET_SIZE; ++pin)
        count += presetSets(static_cast<PinIndex>(pin));
    return count;
}

struct Preset {
    const char* fragment; // the preset's URI is the plug-in's, then '#' and this
    const char* label;
    const char* comment;  // or null
    PresetValue values[presetPinCount()];
};

// True when a preset sets each of its pins exactly once.
constexpr bool complete(const Preset& preset)
{
    for (int pin = 0; pin < PIN_SET_SIZE; ++pin) {
        int times = 0;
        for (const PresetValue& value : preset.values)
            times += value.pin == pin;
        if (times != (presetSets(static_cast<PinIndex>(pin)) ? 1 : 0))
            return false;
    }
    return true;
}

// None raises the dry level above the input's (Mix below 0 V would): each
// keeps it at its own level with Mix at 0 V, the least wet mix that does,
// for the least headroom on sustained tones, where the rooms ring up
// furthest (a sweep peaks up to 13.1 dB above its input through Frozen
// pad; speech at most 3 dB). Size, Width and Damp were chosen for the
// least ringing that keeps each room's decay, width and damping. The
// manual and the README give the figures.
constexpr Preset presets[] = {
    {"small-room", "Small room", "A short, bright room behind the dry signal at its own level.",
     {{PIN_GATE, 0.0f}, {PIN_SIZE, 2.2f}, {PIN_WIDTH, 5.0f}, {PIN_DAMP, 6.0f}, {PIN_MIX, 0.0f}, {PIN_MODE, 0.0f}}},
    {"hall", "Hall", "A concert hall with a tail of about two seconds, wetter than the dry signal.",
     {{PIN_GATE, 0.0f}, {PIN_SIZE, 6.9f}, {PIN_WIDTH, 2.0f}, {PIN_DAMP, 4.5f}, {PIN_MIX, 0.0f}, {PIN_MODE, 0.0f}}},
    {"long-dark-tail", "Long dark tail", "A large room with its highs damped away: a long, dark wash behind the dry signal.",
     {{PIN_GATE, 0.0f}, {PIN_SIZE, 7.9f}, {PIN_WIDTH, 0.1f}, {PIN_DAMP, 10.0f}, {PIN_MIX, 0.0f}, {PIN_MODE, 0.0f}}},
    {"frozen-pad", "Frozen pad",
     "Freeze mode with the gate low: the room takes sound in as a long reverberation; raise the Gate above "
     "0 V to hold what it has as a pad, and lower it to let new sound in.",
     {{PIN_GATE, 0.0f}, {PIN_SIZE, 7.9f}, {PIN_WIDTH, 1.0f}, {PIN_DAMP, 3.0f}, {PIN_MIX, 0.0f}, {PIN_MODE, 1.0f}}},
    {"gated-drum-room", "Gated drum room",
     "Gated mode: the reverberation sounds while the gate is open and fades out within about 0.1 s when it "
     "closes; drive the gate from the drums.",
     {{PIN_GATE, 10.0f}, {PIN_SIZE, 5.8f}, {PIN_WIDTH, 4.0f}, {PIN_DAMP, 4.0f}, {PIN_MIX, 0.0f}, {PIN_MODE, 2.0f}}},
};

// A pin added to the set without a value in every preset does not compile.
constexpr bool allComplete()
{
    for (const Preset& preset : presets)
        if (!complete(preset))
            return false;
    return true;
}
static_assert(allComplete(), "every preset sets every control and the mode exactly once");

} // namespace vesk::hosts
