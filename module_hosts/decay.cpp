/*
 * Turns an impulse response into a falling dB curve, fits a line to a stretch of it and thins it
 * for display. The backward sum of squares never rises with time, and fitDecay relies on that: it
 * skips the samples above its stretch and stops at the first one below.
 */
#include "decay.h"

#include <cmath>

namespace vesk::hosts {

std::vector<double> energyDecayCurve(const std::vector<float>& impulseResponse)
{
    std::vector<double> curve(impulseResponse.size());
    double remaining = 0.0;
    for (std::size_t i = impulseResponse.size(); i-- > 0;) {
        remaining += static_cast<double>(impulseResponse[i]) * impulseResponse[i];
        curve[i] = remaining;
    }
    const double total = remaining;
    // The curve starts at 0 dB; a silent response is -inf throughout, and log10 never sees zero.
    for (double& value : curve)
        value = total > 0.0 && value > 0.0 ? 10.0 * std::log10(value / total) : -INFINITY;
    return curve;
}

std::optional<DecayFit> fitDecay(const std::vector<double>& curve, double sampleRate, double fromDb,
                                 double toDb)
{
    double n = 0, sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
    bool reachedEnd = false;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i] > fromDb)
            continue;
        // Stopping here also keeps the curve's -inf end out of the sums.
        if (curve[i] < toDb) {
            reachedEnd = true;
            break;
        }
        const double t = static_cast<double>(i) / sampleRate;
        n += 1;
        sumT += t;
        sumL += curve[i];
        sumTT += t * t;
        sumTL += t * curve[i];
    }
    const double denominator = n * sumTT - sumT * sumT;
    if (!reachedEnd || n < 2 || denominator <= 0.0)
        return std::nullopt;
    const double slope = (n * sumTL - sumT * sumL) / denominator;
    if (slope >= 0.0)
        return std::nullopt;
    return DecayFit{slope, (sumL - slope * sumT) / n};
}

std::vector<float> curveAtPoints(const std::vector<double>& curve, std::int32_t points)
{
    std::vector<float> shown(curve.empty() || points <= 0 ? 0 : static_cast<std::size_t>(points));
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i] = static_cast<float>(
            curve[static_cast<std::size_t>(static_cast<double>(i) * static_cast<double>(curve.size()) / points)]);
    return shown;
}

double combDecaySeconds(double delaySamples, double sampleRate, double loopGain)
{
    // Falling 60 dB is a factor of 0.001: a gain of 0.1 needs three passes, so 441 samples at
    // 44100 give 0.03 s. The gain must lie between 0 and 1.
    return -3.0 * delaySamples / (sampleRate * std::log10(loopGain));
}

} // namespace vesk::hosts
