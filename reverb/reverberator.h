#pragma once

#include <cstdint>

#include "allpass_filter.h"
#include "comb_filter.h"
#include "tuning.h"

namespace vesk {

// Stereo comb/allpass reverberator: per channel eight lowpass-feedback combs in
// parallel, then four allpasses in series. All delay lines live inside the
// object, so it never allocates; the filters point into that storage, which is
// why the object can be neither copied nor moved.
//
// Parameters are plain fields: write them, then call update(). Only `dry` is
// read directly by process().
class Reverberator {
public:
    static constexpr int combCount = tuning::combCount;
    static constexpr int allpassCount = tuning::allpassCount;
    static constexpr int stereoSpread = tuning::stereoSpread;
    static constexpr const int (&combLengths)[combCount] = tuning::combLengths;
    static constexpr const int (&allpassLengths)[allpassCount] = tuning::allpassLengths;
    static constexpr int storageLength = 25450;

    static constexpr float normalGain = 0.015f;
    static constexpr float freezeThreshold = 0.5f;
    static constexpr float allpassFeedback = 0.5f;
    static constexpr float silenceBound = 1e-8f;

    float gain;
    float roomSize;
    float roomSize1;
    float damp;
    float damp1;
    float wet;
    float wet1;
    float wet2;
    float dry;
    float width;
    float mode;
    float activitySum;
    CombFilter combL[combCount];
    CombFilter combR[combCount];
    AllpassFilter allpassL[allpassCount];
    AllpassFilter allpassR[allpassCount];
    float storage[storageLength];

    Reverberator();
    Reverberator(const Reverberator&) = delete;
    Reverberator& operator=(const Reverberator&) = delete;

    // Derives every coefficient from roomSize, damp, wet, width and mode
    // alone, keeping no memory of earlier runs.
    void update();
    void mute();
    bool isSilent() const { return -silenceBound < activitySum && activitySum < silenceBound; }
    bool isFrozen() const { return mode >= freezeThreshold; }

    // Processes `count` samples; outputs are overwritten. inputR may be inputL
    // (mono), and each output may share its own side's input buffer.
    void process(const float* inputL, const float* inputR, float* outputL, float* outputR,
                 std::int32_t count);

    // The reference sample loop (see engines.h for the others).
    void processSamples(const float* inputL, const float* inputR, float* outputL, float* outputR,
                        std::int32_t count);
};

} // namespace vesk
