#pragma once

// How a host of ours measures an impulse response's decay: Schroeder's
// backward integration and straight lines fitted to it (T20, T30).

#include <cstdint>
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

// The stretches of the curve that T20 and T30 are fitted to: from 5 dB
// down, over 20 and 30 dB. Every report and page measures these two.
struct DecayRange {
    const char* name;
    double fromDb;
    double toDb;
};
constexpr DecayRange decayRanges[] = {{"T20", -5.0, -25.0}, {"T30", -5.0, -35.0}};

// The curve at `points` evenly spaced samples, the first at sample 0: what
// a picture of it draws (-inf where nothing is left to come);
// none of an empty curve.
std::vector<float> curveAtPoints(const std::vector<double>& curve, std::int32_t points);

// Low-frequency decay time of a comb with this delay and loop gain.
double combDecaySeconds(double delaySamples, double sampleRate, double loopGain);

} // namespace vesk::hosts
