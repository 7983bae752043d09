#pragma once

#include <cstdint>

#include "flush.h"

namespace vesk {

// One lowpass-feedback comb: the delay line's output is low-passed and fed back.
class CombFilter {
public:
    float feedback = 0.0f;
    float filterStore = 0.0f;
    float damp1 = 0.0f;
    float damp2 = 0.0f;
    float* buffer = nullptr;
    std::int32_t length = 0;
    std::int32_t index = 0;

    // Returns the sample written `length` steps ago and stores the new one.
    float step(float input)
    {
        const float output = flushToZero(buffer[index]);
        filterStore = flushToZero(filterStore * damp1 + output * damp2);
        buffer[index] = input + filterStore * feedback;
        if (++index >= length)
            index = 0;
        return output;
    }
};

} // namespace vesk
