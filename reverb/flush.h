#pragma once

#include <cstdint>
#include <cstring>

namespace vesk {

// Zero, minus zero and every subnormal share an all-zero exponent field. Testing
// the bits (rather than the magnitude, or relying on FTZ/DAZ processor modes)
// keeps the result identical on every target whatever the caller's FP state.
inline float flushToZero(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) == 0 ? 0.0f : value;
}

// Infinity and NaN share an all-ones exponent field.
inline bool isFiniteBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

} // namespace vesk
