/*
 * Synthesizes the stereo signals that are rendered when no input file is given. demoSignal
 * allocates silent channels and addNote mixes each tone into them by addition, so notes may
 * overlap. unitImpulse is a single full-scale frame, so any tail comes from the rendering after
 * it.
 */
#include "built_in_material.h"

#include <cmath>

namespace vesk::audition {

namespace {

constexpr double pi = 3.14159265358979323846;

// A plucked tone: a few decaying harmonics with a soft attack.
void addNote(StereoSignal& signal, double sampleRate, double startSeconds, double frequency,
             double lengthSeconds, double level, double pan)
{
    const std::size_t start = static_cast<std::size_t>(startSeconds * sampleRate);
    const std::size_t length = static_cast<std::size_t>(lengthSeconds * sampleRate);
    // Cosine and sine gains keep the summed power equal from pan 0 (left) to 1 (right): 0.5 gives
    // about 0.707 on each side.
    const double leftGain = level * std::cos(pan * pi / 2.0);
    const double rightGain = level * std::sin(pan * pi / 2.0);
    for (std::size_t i = 0; i < length && start + i < signal.frames(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double attack = std::min(1.0, t / 0.004);
        // The decay scales with the note's length and reaches exp(-3), about 5%, at its end.
        const double envelope = attack * std::exp(-t * 3.0 / lengthSeconds);
        double tone = 0.0;
        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            tone += std::sin(2.0 * pi * frequency * harmonic * t) / (harmonic * harmonic);
        signal.left[start + i] += static_cast<float>(leftGain * envelope * tone);
        signal.right[start + i] += static_cast<float>(rightGain * envelope * tone);
    }
}

} // namespace

StereoSignal unitImpulse()
{
    StereoSignal signal;
    signal.left = {1.0f};
    signal.right = {1.0f};
    return signal;
}

StereoSignal demoSignal(double sampleRate)
{
    StereoSignal signal;
    // The chord runs from 2.0 to 3.5 s, so the last half second stays silent.
    const std::size_t frames = static_cast<std::size_t>(4.0 * sampleRate);
    signal.left.assign(frames, 0.0f);
    signal.right.assign(frames, 0.0f);
    const double notes[] = {392.0, 523.25, 659.25, 783.99};
    for (int i = 0; i < 4; ++i)
        addNote(signal, sampleRate, 0.45 * i, notes[i], 0.4, 0.3, 0.2 + 0.2 * i);
    for (double frequency : {261.63, 329.63, 392.0, 493.88})
        addNote(signal, sampleRate, 2.0, frequency, 1.5, 0.15, 0.5);
    return signal;
}

} // namespace vesk::audition
