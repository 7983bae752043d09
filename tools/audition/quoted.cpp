/*
 * Shows a file name in a message on one line. A first pass looks for control bytes and returns the
 * name untouched when there are none, so quotes and backslashes are escaped only in names that
 * need the quoted form.
 */
#include "quoted.h"

#include <cstdio>

namespace vesk::audition {

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

} // namespace

std::string quoted(const std::string& name)
{
    bool plain = true;
    for (const char c : name)
        plain = plain && !isControl(static_cast<unsigned char>(c));
    if (plain)
        return name;
    std::string text = "$'";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\r': text += "\\r"; break;
        case '\'': text += "\\'"; break;
        case '\\': text += "\\\\"; break;
        default:
            if (isControl(byte)) {
                // Holds a backslash, x, two digits and the terminator: byte 0x1b becomes \x1b.
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                text += escape;
            } else {
                text += c;
            }
        }
    }
    return text + "'";
}

} // namespace vesk::audition
