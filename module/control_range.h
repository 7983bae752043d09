#pragma once

#include <cmath>

namespace vesk {

// The range a control input is held to, and the value that stands in for a
// control that is not a number.
struct ControlRange {
    float low;
    float high;
    float sum; // low + high, rounded as a constant of its own
    float fallback;

    // Within the range the branch-free formula gives the value with the
    // rounding hosts have always heard; outside it, the formula would lose the
    // value for huge or infinite inputs, so the ends are answered exactly.
    float clamp(float x) const
    {
        if (x != x)
            x = fallback;
        if (x < low)
            return low;
        if (x > high)
            return high;
        return ((absolute(x - low) + sum) - absolute(x - high)) * 0.5f;
    }

private:
    static float absolute(float v) { return std::fabs(v); }
};

constexpr ControlRange sizeRange{0.01f, 0.98f, 0.99f, 0.5f};
constexpr ControlRange widthRange{0.01f, 0.98f, 0.99f, 0.5f};
constexpr ControlRange dampRange{0.01f, 1.0f, 1.01f, 0.5f};
constexpr ControlRange mixRange{-0.5f, 0.5f, 0.0f, 0.0f};

// The Size control's sample value as the engine's room size (its comb
// feedback): 0.7028 to 0.9744. The module maps with this, and the tools that
// predict a decay read it here.
inline float roomSizeFor(float size)
{
    return sizeRange.clamp(size) * 0.28f + 0.7f;
}

} // namespace vesk
