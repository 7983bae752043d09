/*
 * Checks the settings of an offline render against the limits table and words the refusals.
 * readSetting parses the text, tests it with allows and, on failure, takes its message from
 * refusal, which quotes rangeText; readTail accepts "auto" before following the same path. The
 * result is written only on success and the error only on failure.
 */
#include "render_limits.h"

#include <cmath>

#include "numbers.h"

namespace vesk::hosts {

std::string rangeText(Setting setting)
{
    const Limit& limit = limitOf(setting);
    return spelled(limit.low) + " to " + spelled(limit.high) + (*limit.unit != '\0' ? std::string(" ") + limit.unit : "");
}

bool allows(Setting setting, double value)
{
    const Limit& limit = limitOf(setting);
    // Both ends are included, and NaN fails the comparisons. A sample rate of 44100.5 is refused
    // because its floor is 44100.
    return value >= limit.low && value <= limit.high && (!limit.whole || value == std::floor(value));
}

bool readSetting(Setting setting, const std::string& text, const std::string& name, double* value,
                 std::string* error)
{
    double read = 0.0;
    if (!readNumber(text, &read) || !allows(setting, read)) {
        *error = refusal(setting, name, text);
        return false;
    }
    *value = read;
    return true;
}

std::string refusal(Setting setting, const std::string& name, const std::string& text)
{
    const Limit& limit = limitOf(setting);
    return name + " takes " + (limit.whole ? "a whole number" : "a number") + " from " + rangeText(setting) +
           ", not '" + text + "'";
}

bool readTail(const std::string& text, const std::string& name, std::optional<double>* seconds,
              std::string* error)
{
    if (text == "auto") {
        // An empty optional stands for the automatic tail, which keeps it distinct from a tail of
        // 0 seconds.
        seconds->reset();
        return true;
    }
    double value = 0.0;
    // readSetting must fill the error first, as the hint about auto is appended to it.
    if (!readSetting(Setting::tail, text, name, &value, error)) {
        *error += " (or auto)";
        return false;
    }
    *seconds = value;
    return true;
}

std::string callRefusal(const std::string& name, std::int32_t blockSize)
{
    return name + " must not exceed the block size (" + std::to_string(blockSize) + ")";
}

} // namespace vesk::hosts
