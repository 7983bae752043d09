#pragma once

// The reverberator's delay lines, in samples: header-only data, so that the
// tools that predict a decay read the lengths the engine is built with.

namespace vesk::tuning {

constexpr int combCount = 8;
constexpr int allpassCount = 4;
// The right channel's lines are this much longer than the left's.
constexpr int stereoSpread = 23;
constexpr int combLengths[combCount] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allpassLengths[allpassCount] = {556, 441, 341, 225};

// The mean length of all sixteen combs, left and right.
constexpr double meanCombLength()
{
    double sum = 0.0;
    for (int length : combLengths)
        sum += 2.0 * length + stereoSpread;
    return sum / (2.0 * combCount);
}

} // namespace vesk::tuning
