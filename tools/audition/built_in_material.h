#pragma once

// The material vesk-audition renders when it is given no input (--impulse,
// --demo), and the stereo signal in memory that holds it.
#include <vector>

namespace vesk::audition {

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
    bool mono = false;
    std::size_t frames() const { return left.size(); }
};

// A unit impulse on both channels.
StereoSignal unitImpulse();

// A few seconds of plucked notes and a chord, then silence: enough to hear the
// room and to see the tail, the fade and the sleep logic at work.
StereoSignal demoSignal(double sampleRate);

} // namespace vesk::audition
