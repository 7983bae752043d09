#pragma once

// How a host of ours measures an impulse response's decay: Schroeder's
// backward integration and straight lines fitted to it (T20, T30).

#include <optional>
#include <vector>

namespace vesk::hosts {

// A straight line fitted to part of an energy decay curve, in dB over seconds.
struct DecayFit {
    double slope;     // dB per second (negative)
    double intercept; // dB at time 0
    double seconds() const { return -60.0 / slope; }
};

// Schroeder backward integration: the energy still to come after each
// sample, in dB relative to the whole.
std::vector<double> energyDecayCurve(const std::vector<float>& impulseResponse);

// Least-squares line through the curve where it lies between `fromDb` and
// `toDb` (for instance -5 and -35 for T30); empty when the curve never gets
// that low.
std::optional<DecayFit> fitDecay(const std::vector<double>& curve, double sampleRate, double fromDb,
                                 double toDb);

// Low-frequency decay time of a comb with this delay and loop gain.
double combDecaySeconds(double delaySamples, double sampleRate, double loopGain);

} // namespace vesk::hosts
