#pragma once

// The one syntax of numbers that every host of ours reads, and the way it
// spells them back.

#include <string>

namespace vesk::hosts {

// An optional sign, decimal digits with an optional fraction, an optional
// exponent; nothing before or after, no hexadecimal, no infinity or NaN,
// nothing that overflows.
bool readNumber(const std::string& text, double* value);

// A number as the words spell it, with this many significant digits at
// most: 768000, 0.5, 1048576.
std::string spelled(double value, int digits = 12);

// The refusal of a number that is not one: "--size takes a number, not '5 '".
std::string notANumber(const std::string& name, const std::string& text);

} // namespace vesk::hosts
