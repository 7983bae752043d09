// The page's picture of the tail and its words for the ear: the decay
// curve drawn in dB over time, and what each control means to the ear,
// measured on the impulse response itself.
"use strict";

var VeskPlot = (function () {
  var MARGIN = 58; // CSS pixels left of the decay plot, for its labels

  // Draws `curve` (dB at evenly spaced points over `seconds`) on `canvas`,
  // `width` by `height` CSS pixels.
  function draw(canvas, curve, seconds, width, height) {
    var ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    var g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.fillStyle = "#fff";
    g.fillRect(0, 0, width, height);
    g.strokeStyle = "#dde";
    g.fillStyle = "#556";
    g.font = "13px system-ui, sans-serif";
    // The labels in a margin of their own, left of the plot: the curve
    // starts at 0 dB and would cover them.
    var floor = 80, margin = MARGIN;
    for (var db = 0; db >= -floor; db -= 20) {
      var y = (height - 20) * -db / floor + 4;
      g.beginPath();
      g.moveTo(margin, y);
      g.lineTo(width, y);
      g.stroke();
      g.fillText((db < 0 ? "\u2212" + -db : "0") + " dB", 4, Math.min(Math.max(y + 5, 14), height - 20));
    }
    g.strokeStyle = "#1f5fa8";
    g.lineWidth = 2;
    g.beginPath();
    for (var i = 0; i < curve.length; ++i) {
      var x = margin + (width - margin) * i / curve.length, level = Math.max(curve[i], -floor);
      var py = (height - 20) * -level / floor + 4;
      if (i === 0) g.moveTo(x, py); else g.lineTo(x, py);
    }
    g.stroke();
    g.fillText(seconds.toFixed(2) + " s", width - 56, height - 4);
    g.fillText("0 s", margin, height - 4);
  }

  function decibels(value) {
    return value > 0 ? (20 * Math.log10(value)).toFixed(1) + " dB" : "silent";
  }

  // What the controls mean to the ear at the current rate, measured on the
  // impulse response itself: Size's T30, Width's correlation of its two
  // channels after the first frame (the dry one), Damp's brightness of the
  // tail from 0.1 s on (where the damping has worked on it), Mix's dry level
  // and the energy of the response after the first frame; by the control's
  // symbol.
  function ear(output, t30, rate) {
    var left = output.left, right = output.right, late = Math.round(rate / 10);
    var energy = 0, energyR = 0, product = 0, lateEnergy = 0, lateDifference = 0;
    for (var i = 1; i < left.length; ++i) {
      energy += left[i] * left[i];
      energyR += right[i] * right[i];
      product += left[i] * right[i];
      if (i >= late) {
        lateEnergy += left[i] * left[i];
        lateDifference += (left[i] - left[i - 1]) * (left[i] - left[i - 1]);
      }
    }
    var words = {};
    words.size = "T30 " + (t30 === null ? "n/a" : t30.toFixed(2) + " s") + " at " + rate + " Hz";
    words.width = energy === 0 || energyR === 0 ? "" : "left–right correlation after the first frame " +
        (product / Math.sqrt(energy * energyR)).toFixed(2) + " (1 is mono, 0 fully wide)";
    // The RMS frequency of the late tail: from its first difference's energy.
    var ratio = lateEnergy > 0 ? Math.min(4, lateDifference / lateEnergy) : 0;
    words.damp = lateEnergy === 0 ? "" : "tail's brightness after 0.1 s: RMS frequency " +
        (2 * Math.asin(Math.sqrt(ratio) / 2) * rate / (2 * Math.PI) / 1000).toFixed(1) + " kHz";
    words.mix = "dry " + decibels(Math.abs(left[0])) + ", energy after the first frame " + (energy > 0 ? (10 * Math.log10(energy)).toFixed(1) + " dB" : "silent");
    return words;
  }

  return {MARGIN: MARGIN, draw: draw, ear: ear};
})();
