#pragma once

#include <cstdint>

#include "flush.h"

namespace vesk {

// Schroeder allpass section. Only the value read back from the line is flushed:
// the output and the value written back pass unchanged.
class AllpassFilter {
public:
    float feedback = 0.0f;
    float* buffer = nullptr;
    std::int32_t length = 0;
    std::int32_t index = 0;

    float step(float input)
    {
        const float delayed = flushToZero(buffer[index]);
        const float output = delayed - input;
        buffer[index] = input + delayed * feedback;
        if (++index >= length)
            index = 0;
        return output;
    }
};

} // namespace vesk
