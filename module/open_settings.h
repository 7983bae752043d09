#pragma once

#include <cstdint>
#include <limits>

namespace vesk {

// Half the sample rate in whole samples. Truncates toward zero like a plain
// conversion, but saturates where that conversion is undefined: NaN gives 0,
// rates beyond the 32-bit range give its ends.
inline std::int32_t hangSamplesFor(float sampleRate)
{
    std::int32_t whole;
    if (sampleRate != sampleRate)
        whole = 0;
    else if (sampleRate >= 2147483648.0f)
        whole = std::numeric_limits<std::int32_t>::max();
    else if (sampleRate <= -2147483648.0f)
        whole = std::numeric_limits<std::int32_t>::min();
    else
        whole = static_cast<std::int32_t>(sampleRate);
    return whole / 2;
}

// A block size below 1 would make the gated release step infinite.
inline std::int32_t usableBlockSize(std::int32_t blockSize)
{
    return blockSize < 1 ? 1 : blockSize;
}

} // namespace vesk
