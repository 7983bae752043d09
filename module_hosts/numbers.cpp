/*
 * Reads and prints numbers. readNumber walks the text with one cursor, checking the whole syntax
 * before strtod converts it, since strtod alone would also take leading spaces, hexadecimal and
 * "inf". The caller's value is written only on success.
 */
#include "numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vesk::hosts {

namespace {

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// As a stream prints it with this many significant digits; printf's %g is
// that rule, and it spares the web edition the stream library.
std::string spelled(double value, int digits)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

bool readNumber(const std::string& text, double* value)
{
    std::size_t at = 0;
    // Steps over a run of digits and returns how many there were.
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && digit(text[at]))
            ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." does not.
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
    // Well-formed text can still overflow: "1e999" becomes infinity and is refused.
    if (!std::isfinite(read))
        return false;
    *value = read;
    return true;
}

std::string notANumber(const std::string& name, const std::string& text)
{
    return name + " takes a number, not '" + text + "'";
}

} // namespace vesk::hosts
