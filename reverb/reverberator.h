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
    static constexpr int storageLength = 25450; // every line's length, summed (engine_layout.cpp checks)

    static constexpr float normalGain = 0.015f;     // the input's gain into the combs while not frozen
    static constexpr float freezeThreshold = 0.5f;  // a mode at or above it freezes
    static constexpr float allpassFeedback = 0.5f;  // every allpass's feedback
    static constexpr float silenceBound = 1e-8f;    // an activity sum nearer 0 than this is silence

    // The fields keep this order and these types (engine_layout.cpp holds
    // them); "owner" fields are the parameters, the rest update() or
    // process() derive.
    float gain;        // update: the input's gain into the combs, 0 while frozen
    float roomSize;    // owner: the combs' feedback while not frozen
    float roomSize1;   // update: the feedback in effect, 1 while frozen
    float damp;        // owner: the combs' low-pass damping while not frozen
    float damp1;       // update: the damping in effect, 0 while frozen
    float wet;         // owner: the reverberated signal's level
    float wet1;        // update: a channel's own reverberation in its output
    float wet2;        // update: the other channel's reverberation in an output
    float dry;         // owner: the input's level in the output, read by process() itself
    float width;       // owner: 1 keeps the channels apart, 0 mixes both alike
    float mode;        // owner: a level, not a choice: frozen while at least 0.5
                       // (isFrozen); read by update() and, directly, by mute()
    float activitySum; // process: the signed sum of the last call's scaled
                       // inputs and outputs, which isSilent() tests; unset
                       // before the first call
    CombFilter combL[combCount];           // the left combs, in parallel
    CombFilter combR[combCount];           // the right combs, each 23 samples longer
    AllpassFilter allpassL[allpassCount];  // the left allpasses, in series
    AllpassFilter allpassR[allpassCount];  // the right allpasses, each 23 samples longer
    float storage[storageLength];          // every delay line, one after another:
                                           // combL[0], combR[0], combL[1] ... allpassR[3]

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
