// The output meters, read on the page's thread from analysers after the
// instance, so that the audio thread sends nothing: the peak of each
// channel over the last frame drawn, and a light that stays lit a while
// after a sample beyond full scale. They draw only while something may
// sound: the transport starts and stops them, and a stopped meter costs
// no frame at all.
"use strict";

var VeskMeters = (function () {
  var LIT_MS = 1500;
  // The bar's span, in dBFS.
  var FLOOR_DB = -60;

  // What a meter tells a screen reader, as the bar and its numbers show it:
  // the peak in dBFS within the bar's span, and whether the light is lit.
  function tell(shown, db, lit) {
    shown.box.setAttribute("aria-valuenow", Math.max(FLOOR_DB, Math.min(0, db)).toFixed(1));
    shown.box.setAttribute("aria-valuetext", db === -Infinity ? "silent" : db.toFixed(1) + " dBFS");
    shown.clip.setAttribute("aria-label", shown.side + " clip light: " + (lit ? "lit" : "not lit"));
    shown.clip.title = lit ? "clipped" : "not clipped";
  }

  // `elements(channel)`: {box, fill, peak, clip, side} of each channel's
  // meter (box the element of role meter, side its channel's name);
  // `heard(peak, now)` gets the louder channel's peak of every frame.
  function Meters(elements, heard) {
    this.elements = [0, 1].map(elements);
    this.elements.forEach(function (shown) {
      shown.box.setAttribute("aria-valuemin", FLOOR_DB);
      shown.box.setAttribute("aria-valuemax", 0);
      tell(shown, -Infinity, false);
    });
    this.heard = heard;
    this.analysers = null;
    this.running = false;
    this.frames = 0;      // frames drawn, for the page's tests
    this.draw = this.draw.bind(this);
  }

  // Wires `node` to the output and to the analysers of `context`.
  Meters.prototype.connect = function (node, context) {
    var splitter = context.createChannelSplitter(2);
    node.connect(context.destination);
    node.connect(splitter);
    this.analysers = [0, 1].map(function (channel) {
      var analyser = context.createAnalyser();
      analyser.fftSize = 2048;
      splitter.connect(analyser, channel);
      return {node: analyser, data: new Float32Array(analyser.fftSize), clippedAt: -Infinity};
    });
  };

  Meters.prototype.start = function () {
    if (this.running)
      return;
    this.running = true;
    requestAnimationFrame(this.draw);
  };

  // No more frames; the meters read silence.
  Meters.prototype.stop = function () {
    this.running = false;
    this.elements.forEach(function (shown) {
      shown.fill.style.width = "0%";
      shown.peak.textContent = "–∞";
      shown.clip.classList.remove("lit");
      tell(shown, -Infinity, false);
    });
  };

  Meters.prototype.draw = function (now) {
    if (!this.running)
      return;
    ++this.frames;
    var loudest = 0, elements = this.elements;
    (this.analysers || []).forEach(function (meter, channel) {
      meter.node.getFloatTimeDomainData(meter.data);
      var peak = 0;
      for (var i = 0; i < meter.data.length; ++i)
        peak = Math.max(peak, Math.abs(meter.data[i]));
      loudest = Math.max(loudest, peak);
      // Full scale itself is no clip; beyond it is.
      if (peak > 1)
        meter.clippedAt = now;
      var db = peak > 0 ? 20 * Math.log10(peak) : -Infinity, shown = elements[channel];
      shown.fill.style.width = Math.max(0, Math.min(100, (db - FLOOR_DB) / -FLOOR_DB * 100)) + "%";
      shown.peak.textContent = db === -Infinity ? "–∞" : db.toFixed(1);
      var lit = now - meter.clippedAt < LIT_MS;
      shown.clip.classList.toggle("lit", lit);
      tell(shown, db, lit);
    });
    this.heard(loudest, now);
    if (this.running)
      requestAnimationFrame(this.draw);
  };

  return Meters;
})();
