#include "text_forms.h"

#include <cstdio>
#include <cstdlib>

namespace vesk::descriptions {

std::string shortest(float value)
{
    // From six digits: %g drops trailing zeros, so six is as short as any
    // fewer that read back, and with fewer %g writes a whole number longer
    // than its digits with an exponent (10 at one digit is "1e+01"). Nine
    // digits always read back.
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    return text;
}

std::string turtleDecimal(float value)
{
    std::string out = shortest(value);
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string quotedString(const char* text)
{
    std::string out = "\"";
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

std::string htmlText(const char* text)
{
    std::string out;
    for (const char* c = text; *c != '\0'; ++c)
        out += *c == '<' ? "&lt;" : *c == '>' ? "&gt;" : *c == '&' ? "&amp;" : std::string(1, *c);
    return out;
}

} // namespace vesk::descriptions
