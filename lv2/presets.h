#pragma once

// The factory presets: starting points a user would choose from, in the
// module's volts (list pins by item index). Use Sleep Mode? is left to the
// user. The bundle's Turtle is generated from this and the pin set.

#include "module/pin_set.h"

namespace vesk::lv2 {

struct PresetValue {
    PinIndex pin;
    float value;
};

struct Preset {
    const char* fragment; // the preset's URI is the plug-in's, then '#' and this
    const char* label;
    const char* comment;  // or null
    PresetValue values[6];
};

// None raises the dry level above the input's (Mix below 0 V would), and
// none clips speech that peaks 3 dB below full scale.
constexpr Preset presets[] = {
    {"small-room", "Small room", "A short, bright room at the driest mix that keeps the dry signal at its own level.",
     {{PIN_GATE, 0.0f}, {PIN_SIZE, 2.5f}, {PIN_WIDTH, 6.0f}, {PIN_DAMP, 6.0f}, {PIN_MIX, 0.0f}, {PIN_MODE, 0.0f}}},
    {"hall", "Hall", "A wide concert hall with a tail of about two seconds, a little wetter than the dry signal.",
     {{PIN_GATE, 0.0f}, {PIN_SIZE, 7.5f}, {PIN_WIDTH, 8.5f}, {PIN_DAMP, 3.5f}, {PIN_MIX, 0.5f}, {PIN_MODE, 0.0f}}},
    {"long-dark-tail", "Long dark tail", "The largest room with its highs damped away: a long, dark wash behind the dry signal.",
     {{PIN_GATE, 0.0f}, {PIN_SIZE, 9.5f}, {PIN_WIDTH, 7.0f}, {PIN_DAMP, 9.0f}, {PIN_MIX, 1.0f}, {PIN_MODE, 0.0f}}},
    {"frozen-pad", "Frozen pad",
     "Freeze mode with the gate low: the room takes sound in as a long reverberation; raise the Gate above "
     "0 V to hold what it has as a pad, and lower it to let new sound in.",
     {{PIN_GATE, 0.0f}, {PIN_SIZE, 9.0f}, {PIN_WIDTH, 9.8f}, {PIN_DAMP, 2.0f}, {PIN_MIX, 1.0f}, {PIN_MODE, 1.0f}}},
    {"gated-drum-room", "Gated drum room",
     "Gated mode: the reverberation sounds while the gate is open and fades out within about 0.1 s when it "
     "closes; drive the gate from the drums.",
     {{PIN_GATE, 10.0f}, {PIN_SIZE, 6.0f}, {PIN_WIDTH, 5.0f}, {PIN_DAMP, 4.0f}, {PIN_MIX, 1.0f}, {PIN_MODE, 2.0f}}},
};

} // namespace vesk::lv2
