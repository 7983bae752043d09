#pragma once

// The limits of an offline render, stated once for every host of ours that
// offers one (vesk-audition, the web page): each setting's range, the one
// syntax of numbers, and the words that refuse a value or note a clamp.
// Where the driver states a limit, this derives from it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "module/pin_set.h"

namespace vesk::hosts {

static_assert(PIN_SET_SIZE <= driver::Driver::maxPins, "the driver hosts every pin of the module");

// The settings of a render that have limits.
enum class Setting : std::int32_t { sampleRate, block, call, tail, count };

struct Limit {
    const char* what; // for users: "sample rate"
    double low;
    double high;
    bool whole;       // whole numbers only
    const char* unit; // after a number, or empty
};

// By Setting. The block and the call are the driver's longest call at most
// (a call is also at most the block, see callRefusal); the rate is what the
// tools' file formats hold, in whole hertz as their headers do; a tail asked for in seconds is at most an hour.
inline constexpr Limit limits[static_cast<int>(Setting::count)] = {
    {"sample rate", 1000.0, 768000.0, true, "Hz"},
    {"block size", 1.0, static_cast<double>(driver::Driver::maxCall), true, "samples"},
    {"call size", 1.0, static_cast<double>(driver::Driver::maxCall), true, "samples"},
    {"tail", 0.0, 3600.0, false, "seconds"},
};

constexpr const Limit& limitOf(Setting setting)
{
    return limits[static_cast<int>(setting)];
}

// The block a host of ours runs the module in where a Gated release must
// be short: the release steps once per call over block-size calls, so
// blocks of this length release in this squared (about 93 ms at 44.1 kHz).
// The LV2 edition always runs it, the page's live play too, and the page's
// Gated preset sets it for renders.
inline constexpr std::int32_t shortBlock = 64;

// An automatic tail ends at the latest this long after the input, and
// sooner once everything has been silent for the hang time (hang_time.h).
inline constexpr double longestAutomaticTail = 60.0;

// The one syntax of numbers: an optional sign, decimal digits with an
// optional fraction, an optional exponent; nothing before or after, no
// hexadecimal, no infinity or NaN, nothing that overflows.
bool readNumber(const std::string& text, double* value);

// Whether `value` lies within the setting's limits (and is whole where they
// ask for it).
bool allows(Setting setting, double value);

// Reads `text` as a value of `setting`; on a fault returns false with the
// refusal in `error`, naming the setting as `name` ("--block", "block").
bool readSetting(Setting setting, const std::string& text, const std::string& name, double* value,
                 std::string* error);

// The tail: "auto" (empty: until the instance stops computing) or seconds
// within the tail's limits; false with the refusal in `error`.
bool readTail(const std::string& text, const std::string& name, std::optional<double>* seconds,
              std::string* error);

// A number as the words spell it: 768000, 0.5, 1048576.
std::string spelled(double value);
// The setting's range in words: "1 to 1048576 samples".
std::string rangeText(Setting setting);

// The refusal of `text` for `setting`, named `name`:
// "--block takes a whole number from 1 to 1048576 samples, not '0x40'".
std::string refusal(Setting setting, const std::string& name, const std::string& text);
// The refusal of a number that is not one: "--size takes a number, not '5 '".
std::string notANumber(const std::string& name, const std::string& text);
// The words the tools take for a list pin's items: the pin's own, in lower
// case and in its order ("normal", "freeze", "gated" for the Mode), so that
// a word's place is the item's value.
std::vector<std::string> listWords(PinIndex pin);
// The words the tools take for a toggle: "yes", then "no".
std::vector<std::string> toggleWords();
// Which of `words` `text` is, or -1 with the refusal in `error`:
// "--mode takes normal, freeze, gated".
int readChoice(const std::string& text, const std::string& name, const std::vector<std::string>& words,
               std::string* error);
// The refusal of a call longer than the block.
std::string callRefusal(const std::string& name, std::int32_t blockSize);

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
