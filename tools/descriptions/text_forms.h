#pragma once

// How the descriptions write a value or a text in each of their syntaxes.

#include <string>
#include <vector>

namespace vesk::descriptions {

// The shortest decimal that reads back as the float: 9.8f is "9.8", not
// "9.80000019", and 10 is "10". Plain %g style, with no point for a whole
// number.
std::string shortest(float value);

// A Turtle decimal: `shortest` with a point, so that Turtle reads it as a
// decimal and not an integer.
std::string turtleDecimal(float value);

// Text in double quotes with the escapes that Turtle and JSON share (their
// string syntaxes agree on these): a null text is "".
std::string quotedString(const char* text);

// Text for an HTML element's content.
std::string htmlText(const char* text);

} // namespace vesk::descriptions
