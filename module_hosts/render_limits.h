#pragma once

// The limits of an offline render, stated once for every host of ours that
// offers one (vesk-audition, the web page): each setting's range and the
// words that refuse a value past it. Where the driver states a limit, this
// derives from it.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/driver.h"

namespace vesk::hosts {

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

// An automatic tail ends at the latest this long after the input, and
// sooner once everything has been silent for the hang time (hang_time.h).
inline constexpr double longestAutomaticTail = 60.0;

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

// The setting's range in words: "1 to 1048576 samples".
std::string rangeText(Setting setting);

// The refusal of `text` for `setting`, named `name`:
// "--block takes a whole number from 1 to 1048576 samples, not '0x40'".
std::string refusal(Setting setting, const std::string& name, const std::string& text);
// The refusal of a call longer than the block.
std::string callRefusal(const std::string& name, std::int32_t blockSize);

} // namespace vesk::hosts
