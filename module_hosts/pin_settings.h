#pragma once

// The module's pins as the settings every host of ours offers its user: one
// record of their values (PinValues), seeded from the pin set's defaults,
// and one table that names each (pinSettings): the page's address key and
// field, and vesk-audition's option, which is the key after two dashes. A
// control or list pin that the table leaves out or names twice does not
// compile, nor does a record of another length than the pin set.

#include <cstdint>
#include <string>
#include <vector>

#include "gate_schedule.h"
#include "module/pin_set.h"

namespace vesk::hosts {

// A pin's default as the pin set writes it: volts ("5", "-5", "0.5") or an
// item ("1"); 0 where it gives none.
constexpr double defaultValue(PinIndex pin)
{
    const char* c = pinSet[pin].defaultText;
    if (c == nullptr)
        return 0.0;
    const bool negative = *c == '-';
    c += negative;
    double value = 0.0, scale = 1.0;
    bool fraction = false;
    for (; *c != '\0'; ++c) {
        if (*c == '.') {
            fraction = true;
            continue;
        }
        value = value * 10.0 + (*c - '0');
        scale *= fraction ? 10.0 : 1.0;
    }
    return (negative ? -value : value) / scale;
}

// A value for every pin: a control's volts, a list's item; a signal's is
// unused. The Gate of a render follows its schedule instead (RenderSettings).
struct PinValues {
    double of[PIN_SET_SIZE];
    constexpr PinValues() : of()
    {
        for (int pin = 0; pin < PIN_SET_SIZE; ++pin)
            of[pin] = defaultValue(static_cast<PinIndex>(pin));
    }
    constexpr double& operator[](PinIndex pin) { return of[pin]; }
    constexpr double operator[](PinIndex pin) const { return of[pin]; }
};

// How a setting's value is written.
enum class SettingForm {
    volts,    // a number: "--size 7", "size=7"
    schedule, // the Gate's volts from times on: "--gate 0:5,1:0"
    list,     // an item by its word, the item's name in lower case: "--mode gated"
    toggle,   // a list of No and Yes, as yes or no: "--sleep no"
};

struct PinSetting {
    PinIndex pin;
    const char* key; // the page's address key and field; vesk-audition's option is "--" and this
    SettingForm form;
    const char* help; // vesk-audition's help, "{}" standing for the default
};

// In the order vesk-audition's help lists them.
inline constexpr PinSetting pinSettings[] = {
    {PIN_SIZE, "size", SettingForm::volts, "room size (default {})"},
    {PIN_WIDTH, "width", SettingForm::volts, "stereo width of the reverberation (default {})"},
    {PIN_DAMP, "damp", SettingForm::volts, "damping of the tail's highs (default {})"},
    {PIN_MIX, "mix", SettingForm::volts, "dry against wet (default {}; -5 and below bypasses)"},
    {PIN_MODE, "mode", SettingForm::list, "the mode (default {})"},
    {PIN_GATE, "gate", SettingForm::schedule, "the Gate's volts from each time in seconds on"},
    {PIN_USE_SLEEP_MODE, "sleep", SettingForm::toggle, "Use Sleep Mode? (default {})"},
};

constexpr bool formFits(const PinSetting& setting)
{
    const PinKind kind = pinSet[setting.pin].kind;
    switch (setting.form) {
    case SettingForm::volts:
    case SettingForm::schedule:
        return kind == PinKind::control;
    case SettingForm::list:
        return kind == PinKind::list;
    case SettingForm::toggle:
        return kind == PinKind::list && itemCount(pinSet[setting.pin].listText) == 2;
    }
    return false;
}

// True when the table names every control and list pin once, each in a
// form that fits it, and no signal pin.
constexpr bool everyPinNamedOnce()
{
    for (int pin = 0; pin < PIN_SET_SIZE; ++pin) {
        const PinKind kind = pinSet[pin].kind;
        int times = 0;
        for (const PinSetting& setting : pinSettings)
            times += setting.pin == pin && formFits(setting);
        if (times != (kind == PinKind::control || kind == PinKind::list ? 1 : 0))
            return false;
    }
    return true;
}
static_assert(everyPinNamedOnce(), "the table names every control and list pin once");

// The block a host of ours runs the module in where a Gated release must
// be short: the release steps once per call over block-size calls, so
// blocks of this length release in this squared (about 93 ms at 44.1 kHz).
// The LV2 edition always runs it, the page's live play too, and the page's
// Gated preset sets it for renders.
inline constexpr std::int32_t shortBlock = 64;

// The setting that `key` names ("size", "sleep"), or null.
const PinSetting* pinSettingFor(const std::string& key);

// The words a list or a toggle takes, in the order the help shows them.
std::vector<std::string> wordsOf(const PinSetting& setting);

// A toggle's item for yes or for no.
double toggleItem(PinIndex pin, bool yes);

// Reads `text` as the setting's value into `values` (the Gate's schedule
// into `gate`); false with the refusal in `error`, naming it `name`
// ("--size", "size").
bool readPinSetting(const PinSetting& setting, const std::string& text, const std::string& name, PinValues* values,
                    std::vector<GatePoint>* gate, std::string* error);

// The setting's value as text that reads back to it: "7", "gated", "no",
// "0:5,1:0".
std::string pinSettingText(const PinSetting& setting, const PinValues& values, const std::vector<GatePoint>& gate);

} // namespace vesk::hosts
