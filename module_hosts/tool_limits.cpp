/*
 * Reads, checks and spells the numbers, words and limits that a host's render settings use, and
 * phrases the refusals and notes about them. Text passes through readNumber's strict scan, then
 * allows tests it against the limits table; refusal and rangeText quote that same table. Choices
 * are matched by position, so a word's place in its list is the value. The functions share no
 * changing state, and the readers write a result only on success and an error only on failure.
 */
#include "tool_limits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "comma_list.h"

namespace vesk::hosts {

namespace {

// Compares characters directly, so the locale has no say and a negative char is harmless, which
// isdigit does not promise.
bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// As a stream prints it with this many significant digits; printf's %g is
// that rule, and it spares the web edition the stream library.
std::string withDigits(double value, int digits)
{
    char text[40];
    // %g drops trailing zeros and the point, so 768000.0 prints as 768000.
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

} // namespace

std::string spelled(double value)
{
    // Twelve digits keep whole numbers such as 1048576 exact; with six it would print as
    // 1.04858e+06.
    return withDigits(value, 12);
}

std::string rangeText(Setting setting)
{
    const Limit& limit = limitOf(setting);
    // The space comes with the unit, so an empty unit leaves no trailing blank.
    return spelled(limit.low) + " to " + spelled(limit.high) + (*limit.unit != '\0' ? std::string(" ") + limit.unit : "");
}

bool readNumber(const std::string& text, double* value)
{
    std::size_t at = 0;
    // Moves `at` past a run of digits and returns its length, so that a missing run can be told
    // from a present one.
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
    // Digits on both sides of the point are counted together: "5." and ".5" pass, a lone "." or
    // sign does not.
    if (mantissa == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (digits() == 0)
            return false;
    }
    // Anything left over refuses the text: "0x40" stops at the x and "5 " at the blank.
    if (at != text.size())
        return false;
    // strtod alone would also take leading blanks, hexadecimal and "inf", so it runs only once the
    // scan has accepted the whole text.
    const double read = std::strtod(text.c_str(), nullptr);
    // An exponent can still overflow: "1e999" becomes infinity here.
    if (!std::isfinite(read))
        return false;
    *value = read;
    return true;
}

bool allows(Setting setting, double value)
{
    const Limit& limit = limitOf(setting);
    // A tail of 0.5 passes since its limit is not whole, while a block of 1.5 fails the floor
    // test.
    return value >= limit.low && value <= limit.high && (!limit.whole || value == std::floor(value));
}

bool readSetting(Setting setting, const std::string& text, const std::string& name, double* value,
                 std::string* error)
{
    double read = 0.0;
    // The order matters: `read` holds the user's number only once readNumber has succeeded.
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

std::vector<std::string> listWords(PinIndex pin)
{
    std::vector<std::string> words = commaItems(pinSet[pin].listText);
    // Only the case changes, never the order, because readChoice's result is used as the item's
    // value. The cast to unsigned char is needed since tolower is undefined for other negative
    // values.
    for (std::string& word : words)
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return words;
}

std::vector<std::string> toggleWords()
{
    return {"yes", "no"};
}

int readChoice(const std::string& text, const std::string& name, const std::vector<std::string>& words,
               std::string* error)
{
    // The match is exact and case-sensitive: "gated" is found, "Gated" is refused.
    const auto found = std::find(words.begin(), words.end(), text);
    if (found != words.end())
        return static_cast<int>(found - words.begin());
    *error = name + " takes ";
    for (std::size_t i = 0; i < words.size(); ++i)
        *error += (i > 0 ? ", " : "") + words[i];
    return -1;
}

bool readTail(const std::string& text, const std::string& name, std::optional<double>* seconds,
              std::string* error)
{
    if (text == "auto") {
        seconds->reset();
        return true;
    }
    double value = 0.0;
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

double heldVolts(PinIndex pin, double volts)
{
    const PinDescription& description = pinSet[pin];
    if (volts > description.highVolts)
        return description.highVolts;
    if (volts < description.lowVolts && pin != PIN_MIX)
        return description.lowVolts;
    return volts;
}

std::string clampNote(const std::string& name, PinIndex pin, double volts)
{
    const double held = heldVolts(pin, volts);
    // An unchanged value needs no note, which also covers a Mix below its range. NaN differs even
    // from itself and is tested separately.
    if (held == volts || std::isnan(volts))
        return {};
    return name + " " + withDigits(volts, 6) + " is " + (held > volts ? "below" : "above") + " " +
           withDigits(held, 6) + " V: using " + withDigits(held, 6);
}

std::string gatedReleaseNote(const std::string& blockName, std::int32_t mode, std::int32_t blockSize,
                             std::int32_t callSize, double sampleRate)
{
    if (mode != 2)
        return {};
    const std::int32_t call = callSize > 0 ? callSize : blockSize;
    // Block size calls of `call` samples each: a block of 4096 with calls of 256 lasts 1048576 /
    // 44100, about 23.78 s. The product is taken in double because two large sizes would overflow
    // 32 bits.
    const double release = static_cast<double>(blockSize) * call / sampleRate;
    if (!(release > 1.0))
        return {};
    char text[160];
    // The text continues after the block size. At 44100 Hz, a block and call of 1024 read "1024
    // calls: 23.78 s", and the short block is offered with 0.09 s.
    std::snprintf(text, sizeof text, " calls: %.2f s at this block size (%s %d gives %.2f s)", release,
                  blockName.c_str(), static_cast<int>(shortBlock),
                  static_cast<double>(shortBlock) * std::min(call, shortBlock) / sampleRate);
    return "Gated: the release lasts " + std::to_string(blockSize) + text;
}

std::string keptOutputRefusal(const std::string& keeper, std::int64_t mostFrames, double sampleRate)
{
    char seconds[40];
    // The frame limit is fixed, so the time that fits shrinks as the rate rises; that is why a
    // lower rate is among the remedies.
    std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(mostFrames) / sampleRate);
    return "the output would pass the " + std::to_string(mostFrames) + " frames (" + seconds + " at " +
           spelled(sampleRate) + " Hz) that " + keeper +
           " keeps whole in memory for its download: choose a shorter tail, a shorter input or a lower rate";
}

std::string unusedGateNote(const std::string& name, std::int32_t mode)
{
    // Only Freeze and Gated read the Gate.
    if (mode == 1 || mode == 2)
        return {};
    return name + " does nothing in Normal mode: only Freeze and Gated read the Gate";
}

} // namespace vesk::hosts
