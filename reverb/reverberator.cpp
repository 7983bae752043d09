/*
 * Sets up a stereo reverberator inside one object and runs its reference sample loop. The
 * constructor carves storage into delay lines, sets defaults, then derives coefficients and clears
 * the lines. After a parameter changes, update() must run before process(), which hands the block
 * to the active engine; processReference() leads back here to processSamples(). Each call leaves
 * an activity sum that isSilent() reads.
 */
#include "reverberator.h"

#include <cstring>

#include "engines.h"

namespace vesk {

Reverberator::Reverberator()
{
    // Lines are laid out left, right, left, right... combs first, then allpasses.
    float* next = storage;
    for (int i = 0; i < combCount; ++i) {
        CombFilter* pair[2] = {&combL[i], &combR[i]};
        for (int side = 0; side < 2; ++side) {
            // Lines abut: combL[0] takes 0 to 1115, combR[0] the next 1139 samples, and combL[1]
            // starts at 2255. All 24 lengths add up to exactly storageLength, so changing a length
            // means changing that too.
            pair[side]->buffer = next;
            pair[side]->length = combLengths[i] + side * stereoSpread;
            next += pair[side]->length;
        }
    }
    for (int i = 0; i < allpassCount; ++i) {
        AllpassFilter* pair[2] = {&allpassL[i], &allpassR[i]};
        for (int side = 0; side < 2; ++side) {
            pair[side]->buffer = next;
            pair[side]->length = allpassLengths[i] + side * stereoSpread;
            pair[side]->feedback = allpassFeedback;
            next += pair[side]->length;
        }
    }

    // One third of the wet scale of 3.
    wet = 1.0f;
    roomSize = 0.84f;
    dry = 0.0f;
    damp = 0.2f;
    width = 1.0f;
    mode = 0.0f;
    activitySum = 0.0f;
    gain = roomSize1 = damp1 = wet1 = wet2 = 0.0f;
    update();
    mute();
}

void Reverberator::update()
{
    // wet1 + wet2 is wet apart from rounding: width 1 gives wet and 0, width 0 gives half of wet
    // each, which is mono.
    wet1 = (width + 1.0f) * 0.5f * wet;
    wet2 = (1.0f - width) * 0.5f * wet;
    if (isFrozen()) {
        // Unity feedback without damping holds the tail, and zero gain keeps new input out.
        roomSize1 = 1.0f;
        damp1 = 0.0f;
        gain = 0.0f;
    } else {
        roomSize1 = roomSize;
        damp1 = damp;
        gain = normalGain;
    }
    // The vector engine needs identical coefficients in all combs; otherwise it falls back to the
    // reference loop.
    for (int i = 0; i < combCount; ++i) {
        CombFilter* pair[2] = {&combL[i], &combR[i]};
        for (CombFilter* comb : pair) {
            comb->feedback = roomSize1;
            comb->damp1 = damp1;
            comb->damp2 = 1.0f - damp1;
        }
    }
}

void Reverberator::mute()
{
    // A frozen tail survives a mute.
    if (isFrozen())
        return;
    for (float& sample : storage)
        sample = 0.0f;
}

void Reverberator::process(const float* inputL, const float* inputR, float* outputL,
                           float* outputR, std::int32_t count)
{
    activeEngine()(*this, inputL, inputR, outputL, outputR, count);
}

// The yardstick: one sample at a time, exactly as the algorithm is written.
void processReference(Reverberator& engine, const float* inputL, const float* inputR,
                      float* outputL, float* outputR, std::int32_t count)
{
    engine.processSamples(inputL, inputR, outputL, outputR, count);
}

void Reverberator::processSamples(const float* inputL, const float* inputR, float* outputL,
                                  float* outputR, std::int32_t count)
{
    float sum = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        float x = (inputL[i] + inputR[i]) * gain;
        // One non-finite sample would otherwise ring in the combs for good.
        if (!isFiniteBits(x))
            x = 0.0f;
        // Float addition rounds, so the order x, outL, outR is part of the result every engine
        // must match.
        sum = sum + x;

        float sL = combL[0].step(x);
        float sR = combR[0].step(x);
        for (int c = 1; c < combCount; ++c) {
            sL = sL + combL[c].step(x);
            sR = sR + combR[c].step(x);
        }

        float yL = sL;
        for (AllpassFilter& allpass : allpassL)
            yL = allpass.step(yL);
        float yR = sR;
        for (AllpassFilter& allpass : allpassR)
            yR = allpass.step(yR);

        const float outL = ((yL * wet1) + (yR * wet2)) + (inputL[i] * dry);
        outputL[i] = outL;
        sum = sum + outL;
        const float outR = ((yR * wet1) + (yL * wet2)) + (inputR[i] * dry);
        outputR[i] = outR;
        sum = sum + outR;
    }
    // With count at or below zero this is 0, which reads as silent; a NaN fails both comparisons
    // in isSilent() and reads as active.
    activitySum = canonicalNaN(sum);
}

} // namespace vesk
