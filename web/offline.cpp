// The web edition's offline render: the one render every host of ours uses
// (module_hosts/offline_render.h), its settings read in the words and within
// the limits every host of ours uses, behind plain functions that the
// page's script calls. The page names a setting by the key its address uses
// (vesk-audition's option without the dashes): as text from its address,
// as a number from its controls, into the one settings object that the
// renders and the live instance read; it feeds the render call by call as
// 32-bit words and takes each call's output; it may keep the left channel
// for the decay analysis, which is vesk-audition's too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <emscripten/emscripten.h>

#include "host/exports.h"
#include "module_hosts/decay.h"
#include "module_hosts/offline_render.h"
#include "module_hosts/numbers.h"
#include "module_hosts/pin_settings.h"
#include "module_hosts/render_limits.h"
#include "module_hosts/render_notes.h"
#include "page_settings.h"

namespace {

using namespace vesk;

// The settings the page has named since the last reset, and what the last
// read gave or said.
hosts::RenderSettings pending;
double lastValue = 0.0;
std::string lastWords;
std::string keptWords; // a render's refusal for passing what the page keeps

// The page keeps a render's output whole, for its download, as two channels
// of 32-bit floats (256 MiB): a render that would give more is refused.
constexpr std::int64_t mostKeptFrames = std::int64_t{1} << 25;

std::unique_ptr<hosts::OfflineRender> render;
driver::Refusal lastRefusal = driver::Refusal::none;
// The left channel, when asked for: grown by hand, so that running out of
// memory is an answer rather than an abort.
std::unique_ptr<float[]> kept;
std::size_t keptFrames = 0, keptRoom = 0;
bool keeping = false;
std::vector<float> curvePoints; // the last decay analysis
double decayTimes[std::size(hosts::decayRanges)]; // by range: T20, T30

bool keep(const float* samples, std::int32_t frames)
{
    const std::size_t needed = keptFrames + static_cast<std::size_t>(frames);
    if (needed > keptRoom) {
        const std::size_t room = std::max<std::size_t>(2 * keptRoom, needed + 65536);
        std::unique_ptr<float[]> grown(new (std::nothrow) float[room]);
        if (grown == nullptr)
            return false;
        std::copy_n(kept.get(), keptFrames, grown.get());
        kept = std::move(grown);
        keptRoom = room;
    }
    std::copy_n(samples, frames, kept.get() + keptFrames);
    keptFrames = needed;
    return true;
}

enum ReadResult : std::int32_t { READ_USED, READ_UNKNOWN, READ_REFUSED };

// A number for a setting with limits: within them, or refused in the words
// its text would be.
bool allowed(hosts::Setting setting, const std::string& name, double value)
{
    if (hosts::allows(setting, value))
        return true;
    lastWords = hosts::refusal(setting, name, hosts::spelled(value));
    return false;
}

// Sets one setting to a number: a control's volts, a list's item, a
// toggle 1 for yes, the block, call (0: the block), rate, the tail's seconds
// (below 0: automatic), and the Gate as one level held throughout (0: none).
ReadResult set(const std::string& key, double value)
{
    lastWords.clear();
    lastValue = value;
    const auto finite = [&] {
        if (!std::isfinite(value))
            lastWords = hosts::notANumber(key, hosts::spelled(value));
        return std::isfinite(value);
    };
    const auto item = [&](std::size_t count) {
        const bool whole = value >= 0.0 && value < static_cast<double>(count) && value == std::floor(value);
        if (!whole)
            lastWords = key + " takes an item from 0 to " + std::to_string(count - 1) + ", not " + hosts::spelled(value);
        return whole;
    };
    bool used = false;
    if (const hosts::PinSetting* pin = hosts::pinSettingFor(key)) {
        const PinDescription& described = pinSet[pin->pin];
        double& field = pending.pins[pin->pin];
        switch (pin->form) {
        case hosts::SettingForm::volts:
            used = finite();
            if (used)
                field = value;
            break;
        case hosts::SettingForm::list:
            used = item(static_cast<std::size_t>(itemCount(described.listText)));
            if (used)
                field = value;
            break;
        case hosts::SettingForm::toggle:
            used = item(2);
            if (used)
                field = hosts::toggleItem(pin->pin, value == 1.0);
            break;
        case hosts::SettingForm::schedule:
            used = finite() && value >= described.lowVolts && value <= described.highVolts;
            if (!used && lastWords.empty())
                lastWords = key + " takes volts from " + hosts::spelled(described.lowVolts) + " to " +
                            hosts::spelled(described.highVolts) + ", not " + hosts::spelled(value);
            if (used)
                pending.gate =
                    value > 0.0 ? std::vector<hosts::GatePoint>{{0.0, value}} : std::vector<hosts::GatePoint>{};
            break;
        }
    } else if (key == "block" || key == "call") {
        used = (key == "call" && value == 0.0) ||
               allowed(key == "block" ? hosts::Setting::block : hosts::Setting::call, key, value);
        if (used)
            (key == "block" ? pending.blockSize : pending.callSize) = static_cast<std::int32_t>(value);
    } else if (key == "rate") {
        used = allowed(hosts::Setting::sampleRate, key, value);
        if (used)
            pending.sampleRate = value;
    } else if (key == "tail") {
        used = value < 0.0 || allowed(hosts::Setting::tail, key, value);
        if (used)
            pending.tailSeconds = value < 0.0 ? std::nullopt : std::optional<double>(value);
    } else {
        return READ_UNKNOWN;
    }
    return used ? READ_USED : READ_REFUSED;
}

// A setting as the address writes it.
std::string textOf(const std::string& key)
{
    if (const hosts::PinSetting* pin = hosts::pinSettingFor(key))
        return hosts::pinSettingText(*pin, pending.pins, pending.gate);
    if (key == "block" || key == "call")
        return std::to_string(key == "block" ? pending.blockSize : pending.callSize);
    if (key == "rate")
        return hosts::spelled(pending.sampleRate);
    if (key == "tail")
        return pending.tailSeconds ? hosts::spelled(*pending.tailSeconds) : "auto";
    return {};
}

bool limited(hosts::Setting setting, const std::string& name, const std::string& text, double* value)
{
    if (!hosts::readSetting(setting, text, name, value, &lastWords))
        return false;
    lastValue = *value;
    return true;
}

ReadResult read(const std::string& key, const std::string& text)
{
    lastWords.clear();
    double value = 0.0;
    bool used = false;
    if (const hosts::PinSetting* pin = hosts::pinSettingFor(key)) {
        // Empty is no point of a schedule, refused as vesk-audition refuses
        // it: a page with no schedule names none.
        used = hosts::readPinSetting(*pin, text, key, &pending.pins, &pending.gate, &lastWords);
        lastValue = pin->form == hosts::SettingForm::schedule ? static_cast<double>(pending.gate.size())
                    : pin->form == hosts::SettingForm::toggle ? pending.pins[pin->pin] == hosts::toggleItem(pin->pin, true)
                                                              : pending.pins[pin->pin];
    } else if (key == "block" || key == "call") {
        used = limited(key == "block" ? hosts::Setting::block : hosts::Setting::call, key, text, &value);
        if (used)
            (key == "block" ? pending.blockSize : pending.callSize) = static_cast<std::int32_t>(value);
    } else if (key == "rate") {
        used = limited(hosts::Setting::sampleRate, key, text, &pending.sampleRate);
    } else if (key == "tail") {
        used = hosts::readTail(text, key, &pending.tailSeconds, &lastWords);
        if (used)
            lastValue = pending.tailSeconds.value_or(0.0);
    } else {
        return READ_UNKNOWN;
    }
    return used ? READ_USED : READ_REFUSED;
}

// A pin's setting by its number in the table, or null past it.
const hosts::PinSetting* settingAt(std::int32_t setting)
{
    return setting >= 0 && setting < static_cast<std::int32_t>(std::size(hosts::pinSettings))
               ? &hosts::pinSettings[setting]
               : nullptr;
}

} // namespace

hosts::RenderSettings& web::pageSettings()
{
    return pending;
}

extern "C" {

// Forgets the settings named so far: vesk-audition's defaults again.
EMSCRIPTEN_KEEPALIVE void veskSettingsReset()
{
    pending = hosts::RenderSettings();
}

// Reads one setting as the address names it, for the next render: 0 used
// (its value from veskSettingValue), 1 a key no host of ours knows, 2
// refused (why from veskSettingWords). Mode gives its item, Sleep 1 for yes,
// Gate its count of points (its text from veskSettingText).
EMSCRIPTEN_KEEPALIVE std::int32_t veskSettingRead(const char* key, const char* text)
{
    return read(key, text);
}
// Sets one setting to a number, with the codes of veskSettingRead.
EMSCRIPTEN_KEEPALIVE std::int32_t veskSettingSet(const char* key, double value)
{
    return set(key, value);
}
// A setting as the address writes it: "gated", "yes", "0:5,1:0", "6.5".
EMSCRIPTEN_KEEPALIVE const char* veskSettingText(const char* key)
{
    lastWords = textOf(key);
    return lastWords.c_str();
}
// The volts a control's pin takes for `volts`: held to its range, except
// where below it means something of its own (the Mix's bypass).
EMSCRIPTEN_KEEPALIVE double veskHeldVolts(std::int32_t pin, double volts)
{
    return pin >= 0 && pin < PIN_SET_SIZE ? hosts::heldVolts(static_cast<PinIndex>(pin), volts) : volts;
}
EMSCRIPTEN_KEEPALIVE double veskSettingValue()
{
    return lastValue;
}
EMSCRIPTEN_KEEPALIVE const char* veskSettingWords()
{
    return lastWords.c_str();
}

// What every host of ours says of the settings before a render: a control
// held to its pin's range, a Gate schedule the mode does not read, a call
// longer than the block; empty when there is nothing to say.
EMSCRIPTEN_KEEPALIVE const char* veskClampNote(const char* name, std::int32_t pin, double volts)
{
    lastWords = pin >= 0 && pin < PIN_SET_SIZE ? hosts::clampNote(name, static_cast<PinIndex>(pin), volts) : "";
    return lastWords.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* veskUnusedGateNote(const char* name)
{
    lastWords = pending.gate.empty() ? "" : hosts::unusedGateNote(name, static_cast<std::int32_t>(pending.pins[PIN_MODE]));
    return lastWords.c_str();
}
// At the rate of the render, which a file's own rate may set.
EMSCRIPTEN_KEEPALIVE const char* veskGatedReleaseNote(const char* name, double sampleRate)
{
    lastWords = hosts::gatedReleaseNote(name, static_cast<std::int32_t>(pending.pins[PIN_MODE]), pending.blockSize,
                                        pending.callSize, sampleRate);
    return lastWords.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* veskCallRefusal(const char* name)
{
    lastWords = pending.callSize > pending.blockSize ? hosts::callRefusal(name, pending.blockSize) : "";
    return lastWords.c_str();
}

// The defaults, for the page's fields.
EMSCRIPTEN_KEEPALIVE double veskDefaultRate()
{
    return hosts::RenderSettings().sampleRate;
}
EMSCRIPTEN_KEEPALIVE std::int32_t veskDefaultBlock()
{
    return hosts::RenderSettings().blockSize;
}

// The pins' settings in the table's order: each one's key, its pin, and
// its form (0 volts, 1 the Gate's schedule, 2 a list's item, 3 a toggle);
// a number past the table answers "", -1 or 0, as the pins' own do.
EMSCRIPTEN_KEEPALIVE std::int32_t veskPinSettingCount()
{
    return static_cast<std::int32_t>(std::size(hosts::pinSettings));
}
EMSCRIPTEN_KEEPALIVE const char* veskPinSettingKey(std::int32_t setting)
{
    return settingAt(setting) != nullptr ? settingAt(setting)->key : "";
}
EMSCRIPTEN_KEEPALIVE std::int32_t veskPinSettingPin(std::int32_t setting)
{
    return settingAt(setting) != nullptr ? settingAt(setting)->pin : -1;
}
EMSCRIPTEN_KEEPALIVE std::int32_t veskPinSettingForm(std::int32_t setting)
{
    return settingAt(setting) != nullptr ? static_cast<std::int32_t>(settingAt(setting)->form) : -1;
}
// A pin's setting at its default, as veskSettingSet takes it: a toggle 1
// for yes, the Gate 0 (no schedule).
EMSCRIPTEN_KEEPALIVE double veskPinSettingDefault(std::int32_t setting)
{
    if (settingAt(setting) == nullptr)
        return 0.0;
    const hosts::PinSetting& pin = *settingAt(setting);
    const double value = hosts::PinValues()[pin.pin];
    switch (pin.form) {
    case hosts::SettingForm::schedule:
        return 0.0;
    case hosts::SettingForm::toggle:
        return value == hosts::toggleItem(pin.pin, true) ? 1.0 : 0.0;
    case hosts::SettingForm::volts:
    case hosts::SettingForm::list:
        break;
    }
    return value;
}
// A toggle's item for yes (1) or for no (0); -1 for a setting that is no
// toggle.
EMSCRIPTEN_KEEPALIVE std::int32_t veskToggleItem(std::int32_t setting, std::int32_t yes)
{
    const hosts::PinSetting* toggle = settingAt(setting);
    if (toggle == nullptr || toggle->form != hosts::SettingForm::toggle)
        return -1;
    return static_cast<std::int32_t>(hosts::toggleItem(toggle->pin, yes != 0));
}
// The Mode's items that the page treats apart: Freeze holds the tail while
// the Gate is high, and Gated releases in as many calls as the block.
EMSCRIPTEN_KEEPALIVE std::int32_t veskFreezeItem()
{
    return MODE_ITEM_FREEZE;
}
EMSCRIPTEN_KEEPALIVE std::int32_t veskGatedItem()
{
    return MODE_ITEM_GATED;
}

// The most frames of output the page keeps.
EMSCRIPTEN_KEEPALIVE double veskKeptFramesMost()
{
    return static_cast<double>(mostKeptFrames);
}
// The block of a short Gated release, as every host of ours runs it.
EMSCRIPTEN_KEEPALIVE std::int32_t veskShortBlock()
{
    return hosts::shortBlock;
}

// Opens a render of the settings named at `sampleRate` (a file's own, or
// the setting's when 0), for an input of `inputFrames` frames of one
// channel or two; 0 when the output would pass what the page keeps, or the
// module or the host side refuses, why from veskRenderRefusal. `keep`: keep
// the left channel for veskDecay.
EMSCRIPTEN_KEEPALIVE std::int32_t veskRenderOpen(double sampleRate, double inputFrames, std::int32_t monoInput,
                                                 std::int32_t keepLeft)
{
    render.reset();
    kept.reset();
    keptFrames = keptRoom = 0;
    keeping = keepLeft != 0;
    hosts::RenderSettings settings = pending;
    if (sampleRate > 0.0)
        settings.sampleRate = sampleRate;
    settings.monoInput = monoInput != 0;
    // Known before rendering with a tail in seconds; an automatic one may
    // end sooner than its longest, so it is stopped in veskRenderStep only
    // if it does not.
    const std::int64_t input = static_cast<std::int64_t>(inputFrames);
    keptWords = hosts::keptOutputRefusal("the page", mostKeptFrames, settings.sampleRate);
    if ((settings.tailSeconds ? hosts::mostFrames(settings, input) : input) > mostKeptFrames) {
        lastRefusal = driver::Refusal::none;
        return 0;
    }
    render.reset(new (std::nothrow) hosts::OfflineRender(settings));
    lastRefusal = render == nullptr ? driver::Refusal::noMemory : render->open(getModuleProperties, makeModule);
    if (lastRefusal != driver::Refusal::none)
        render.reset();
    return render != nullptr ? 1 : 0;
}
// Why the last render was refused or stopped.
EMSCRIPTEN_KEEPALIVE const char* veskRenderRefusal()
{
    return lastRefusal != driver::Refusal::none ? driver::describe(lastRefusal) : keptWords.c_str();
}

EMSCRIPTEN_KEEPALIVE std::int32_t veskRenderCallSize()
{
    return render != nullptr ? render->callSize() : 0;
}
// Channel 0 or 1 of the next call's input, and of the last call's output.
EMSCRIPTEN_KEEPALIVE float* veskRenderInput(std::int32_t channel)
{
    return render != nullptr && (channel == 0 || channel == 1) ? render->input(channel) : nullptr;
}
EMSCRIPTEN_KEEPALIVE const float* veskRenderOutput(std::int32_t channel)
{
    return render != nullptr && (channel == 0 || channel == 1) ? render->output(channel) : nullptr;
}

// Runs the next call on `given` frames of input (fewer than a call ends
// the input); the frames of output, 0 when the render is over, -1 when
// there is no memory left to keep the left channel, -2 when the output
// passed what the page keeps (why from veskRenderRefusal).
EMSCRIPTEN_KEEPALIVE std::int32_t veskRenderStep(std::int32_t given)
{
    if (render == nullptr)
        return 0;
    const std::int32_t frames = render->step(given);
    if (render->frame() > mostKeptFrames) {
        render.reset();
        return -2;
    }
    if (keeping && frames > 0 && !keep(render->output(0), frames)) {
        render.reset();
        return -1;
    }
    return frames;
}

// The render's summary: the module's life as it went, in words.
EMSCRIPTEN_KEEPALIVE std::int32_t veskRenderLifeEvents()
{
    return render != nullptr ? static_cast<std::int32_t>(render->summary().life.size()) : 0;
}
EMSCRIPTEN_KEEPALIVE double veskRenderLifeFrame(std::int32_t event)
{
    return static_cast<double>(render->summary().life[static_cast<std::size_t>(event)].frame);
}
EMSCRIPTEN_KEEPALIVE const char* veskRenderLifeWords(std::int32_t event)
{
    const hosts::LifeEvent& life = render->summary().life[static_cast<std::size_t>(event)];
    lastWords = hosts::describe(life.what, life.processFunction);
    return lastWords.c_str();
}
// The kept left channel's decay as vesk-audition's report measures it: its
// Schroeder curve in dB at `points` evenly spaced frames (from
// veskDecayCurve), and T20 and T30 in seconds (0 when the curve never gets
// that low). 0 when nothing was kept or memory ran out.
EMSCRIPTEN_KEEPALIVE std::int32_t veskDecay(double sampleRate, std::int32_t points)
{
    curvePoints.clear();
    if (keptFrames == 0 || points <= 0)
        return 0;
    // The analysis takes a copy of the channel and a curve of doubles:
    // asked for first, so that a lack of memory is an answer.
    std::unique_ptr<char[]> room(new (std::nothrow) char[keptFrames * (sizeof(float) + sizeof(double)) + 65536]);
    if (room == nullptr)
        return 0;
    room.reset();
    {
        const std::vector<double> curve =
            hosts::energyDecayCurve(std::vector<float>(kept.get(), kept.get() + keptFrames));
        for (std::size_t i = 0; i < std::size(hosts::decayRanges); ++i) {
            const hosts::DecayRange& range = hosts::decayRanges[i];
            const auto fit = hosts::fitDecay(curve, sampleRate, range.fromDb, range.toDb);
            decayTimes[i] = fit ? fit->seconds() : 0.0;
        }
        curvePoints = hosts::curveAtPoints(curve, points);
    }
    return 1;
}
EMSCRIPTEN_KEEPALIVE const float* veskDecayCurve()
{
    return curvePoints.data();
}
// The decay time of the range that spans `range` dB (20: T20, 30: T30), or
// 0 when there is none or the curve never got that low.
EMSCRIPTEN_KEEPALIVE double veskDecayTime(std::int32_t range)
{
    for (std::size_t i = 0; i < std::size(hosts::decayRanges); ++i)
        if (hosts::decayRanges[i].fromDb - hosts::decayRanges[i].toDb == range)
            return decayTimes[i];
    return 0.0;
}
}
