#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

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

// Every NaN as the one quiet NaN. Where two NaNs meet in a sum, which
// payload survives is the processor's choice (WebAssembly leaves it open),
// so a sum kept as engine state keeps none.
inline float canonicalNaN(float value)
{
    return value == value ? value : std::numeric_limits<float>::quiet_NaN();
}

} // namespace vesk
