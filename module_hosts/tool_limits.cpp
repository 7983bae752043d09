#include "tool_limits.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace vesk::hosts {

namespace {

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string spelled(double value)
{
    std::ostringstream text;
    text.precision(12);
    text << value;
    return text.str();
}

std::string rangeText(Setting setting)
{
    const Limit& limit = limitOf(setting);
    return spelled(limit.low) + " to " + spelled(limit.high) + (*limit.unit != '\0' ? std::string(" ") + limit.unit : "");
}

bool readNumber(const std::string& text, double* value)
{
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && digit(text[at]))
            ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digits() == 0)
            return false;
    }
    if (at != text.size())
        return false;
    const double read = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(read))
        return false;
    *value = read;
    return true;
}

bool allows(Setting setting, double value)
{
    const Limit& limit = limitOf(setting);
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

std::string notANumber(const std::string& name, const std::string& text)
{
    return name + " takes a number, not '" + text + "'";
}

std::string callRefusal(const std::string& name, std::int32_t blockSize)
{
    return name + " must not exceed the block size (" + std::to_string(blockSize) + ")";
}

std::string clampNote(const std::string& name, PinIndex pin, double volts)
{
    const PinDescription& description = pinSet[pin];
    std::ostringstream note;
    if (volts > description.highVolts)
        note << name << " " << volts << " is above " << description.highVolts << " V: using "
             << description.highVolts;
    else if (volts < description.lowVolts && pin != PIN_MIX)
        note << name << " " << volts << " is below " << description.lowVolts << " V: using "
             << description.lowVolts;
    return note.str();
}

std::string unusedGateNote(const std::string& name, std::int32_t mode)
{
    // Only Freeze and Gated read the Gate.
    if (mode == 1 || mode == 2)
        return {};
    return name + " does nothing in Normal mode: only Freeze and Gated read the Gate";
}

} // namespace vesk::hosts
