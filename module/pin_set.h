#pragma once

// The module's eleven pins, described once: what describePin answers, and
// what the LV2 edition's Turtle and port constants are generated from. The
// index is the host's pin number (activity tracking relies on L In being 0
// and R In 1). Header-only data, so that programs that must know the pins
// before they load the library (the LV2 generator) read this, not a copy.

#include <cstdint>

#include "host/boundary.h"
#include "module/control_range.h"

namespace vesk {

enum PinIndex : std::int32_t {
    PIN_LEFT_IN,
    PIN_RIGHT_IN,
    PIN_LEFT_OUT,
    PIN_RIGHT_OUT,
    PIN_GATE,
    PIN_SIZE,
    PIN_WIDTH,
    PIN_DAMP,
    PIN_MIX,
    PIN_MODE,
    PIN_USE_SLEEP_MODE,
    PIN_SET_SIZE
};

// The Mode pin's items, numbered in its list's order.
enum ModeItem : std::int16_t { MODE_ITEM_NORMAL, MODE_ITEM_FREEZE, MODE_ITEM_GATED, MODE_ITEM_COUNT };

// How a pin reaches the user: a signal, a control voltage that the module
// reads once per block (both audio-type buffers for the host), or a list.
enum class PinKind { audioIn, audioOut, control, list };

struct PinDescription {
    const char* name;         // the host's name text
    PinKind kind;
    std::int32_t direction;   // PIN_DIR_*
    std::int32_t dataType;    // PIN_TYPE_*
    // The texts and flags describePin writes; null (or hasFlags false): the
    // field is left as the caller passed it.
    const char* defaultText;  // volts for audio-type pins, an item index for lists
    const char* listText;     // the list's items, or a control's range text
    bool hasFlags;
    std::int32_t flags;
    // For controls, the range in volts that the module holds a value to (the
    // Gate only compares with 0 V: its range is the one users are offered).
    float lowVolts;
    float highVolts;
    const char* symbol;       // the LV2 port symbol
    const char* comment;      // one line for users, or null
};

// A step of an input (L In, R In) no larger than this, in samples, is no
// change to the module's activity tracking, and a left sample must rise
// above it to wake an instance that watches its input. Hosts of ours that
// report held inputs judge a hold by it too.
inline constexpr float inputChangeBound = 1e-8f;

constexpr float volts(float sample)
{
    return sample * VESK_VOLTS_PER_UNIT;
}

constexpr PinDescription pinSet[PIN_SET_SIZE] = {
    {"L In (mono)", PinKind::audioIn, PIN_DIR_IN, PIN_TYPE_AUDIO, "0", nullptr, true, PIN_FLAG_SIGNAL_INPUT,
     0.0f, 0.0f, "l_in", "Left input; with R In unconnected, it feeds both channels."},
    {"R In", PinKind::audioIn, PIN_DIR_IN, PIN_TYPE_AUDIO, "0", nullptr, true, PIN_FLAG_SIGNAL_INPUT, 0.0f, 0.0f,
     "r_in", "Right input; may be left unconnected, and L In then feeds both channels."},
    {"L Out", PinKind::audioOut, PIN_DIR_OUT, PIN_TYPE_AUDIO, nullptr, nullptr, false, 0, 0.0f, 0.0f, "l_out",
     "Left output: the dry signal and the reverberation, as Mix sets them."},
    {"R Out", PinKind::audioOut, PIN_DIR_OUT, PIN_TYPE_AUDIO, nullptr, nullptr, false, 0, 0.0f, 0.0f, "r_out",
     "Right output: the dry signal and the reverberation, as Mix sets them."},
    {"Gate", PinKind::control, PIN_DIR_IN, PIN_TYPE_AUDIO, "0", nullptr, true, PIN_FLAG_SIGNAL_INPUT, 0.0f, 10.0f,
     "gate", "Above 0 V: freezes the room in Freeze mode, opens the gate in Gated mode."},
    {"Size", PinKind::control, PIN_DIR_IN, PIN_TYPE_AUDIO, "5", nullptr, true, PIN_FLAG_SIGNAL_INPUT,
     volts(sizeRange.low), volts(sizeRange.high), "size", "Room size."},
    {"Width", PinKind::control, PIN_DIR_IN, PIN_TYPE_AUDIO, "5", nullptr, true, PIN_FLAG_SIGNAL_INPUT,
     volts(widthRange.low), volts(widthRange.high), "width", "Stereo width of the reverberation."},
    {"Damp", PinKind::control, PIN_DIR_IN, PIN_TYPE_AUDIO, "5", nullptr, true, PIN_FLAG_SIGNAL_INPUT,
     volts(dampRange.low), volts(dampRange.high), "damp", "High-frequency damping of the tail."},
    {"Mix", PinKind::control, PIN_DIR_IN, PIN_TYPE_AUDIO, "0", "5,-5,5,-5", true, PIN_FLAG_SIGNAL_INPUT,
     volts(mixRange.low), volts(mixRange.high), "mix",
     "Dry against wet: 0 V keeps the dry signal at its own level; towards +5 V wet only, towards -5 V the "
     "dry rises to twice the input; at -5 V and below the input passes untouched (bypass)."},
    {"Mode", PinKind::list, PIN_DIR_IN, PIN_TYPE_LIST, "0", "Normal,Freeze,Gated", false, 0, 0.0f, 0.0f, "mode",
     "Normal: a room. Freeze: the Gate above 0 V holds what the room has. Gated: the reverberation sounds while the "
     "Gate is above 0 V."},
    {"Use Sleep Mode?", PinKind::list, PIN_DIR_SETTING, PIN_TYPE_LIST, "1", "No,Yes", false, 0, 0.0f, 0.0f,
     "use_sleep_mode",
     "Whether an idle instance asks the host to let it sleep. In an LV2 host both settings stop an idle "
     "instance from computing and sound the same: with Yes the plug-in puts the module aside and writes "
     "silence until an input changes or carries a sample other than zero; with No the module watches L In "
     "itself and wakes at a sample above 0.0000001 V. The difference matters in the modular host, which "
     "decides what a sleeping module costs."},
};

// The items of a list's text: "Normal,Freeze,Gated" has three.
constexpr int itemCount(const char* listText)
{
    int items = 1;
    for (const char* c = listText; *c != '\0'; ++c)
        items += *c == ',';
    return items;
}
static_assert(itemCount(pinSet[PIN_MODE].listText) == MODE_ITEM_COUNT, "the Mode's items are numbered");

} // namespace vesk
