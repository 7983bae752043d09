// The impulse response's decay as vesk-audition's report measures it:
// Schroeder's backward integration in dB, and T20 and T30 from a straight
// line fitted to it.
"use strict";

var VeskDecay = (function () {
  // The energy still to come after each sample of the left channel, in dB
  // of the whole.
  function schroeder(output) {
    var samples = output.left, curve = new Float64Array(samples.length), remaining = 0;
    for (var i = samples.length - 1; i >= 0; --i) {
      remaining += samples[i] * samples[i];
      curve[i] = remaining;
    }
    for (var j = 0; j < curve.length; ++j)
      curve[j] = remaining > 0 && curve[j] > 0 ? 10 * Math.log10(curve[j] / remaining) : -Infinity;
    return curve;
  }

  // The time to fall 60 dB from a line through the curve between -5 dB and
  // -5 - range dB; null when the curve never gets that low.
  function decayTime(curve, rate, range) {
    var n = 0, sumT = 0, sumL = 0, sumTT = 0, sumTL = 0, reachedEnd = false;
    for (var i = 0; i < curve.length; ++i) {
      if (curve[i] > -5)
        continue;
      if (curve[i] < -5 - range) {
        reachedEnd = true;
        break;
      }
      var t = i / rate;
      n += 1;
      sumT += t;
      sumL += curve[i];
      sumTT += t * t;
      sumTL += t * curve[i];
    }
    var denominator = n * sumTT - sumT * sumT;
    if (!reachedEnd || n < 2 || denominator <= 0)
      return null;
    var slope = (n * sumTL - sumT * sumL) / denominator;
    return slope < 0 ? -60 / slope : null;
  }

  return {schroeder: schroeder, decayTime: decayTime};
})();

if (typeof module !== "undefined")
  module.exports = VeskDecay;
