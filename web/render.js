// The web edition's offline render and its settings, shared by the page and
// the tests under Node: one instance of the module driven call by call as
// vesk-audition drives it, so that the same settings give the same bits.
"use strict";

var VeskRender = (function () {
  // The pins by number, as the module's pin set numbers them.
  var PIN = {leftIn: 0, rightIn: 1, leftOut: 2, rightOut: 3, gate: 4, size: 5, width: 6, damp: 7,
             mix: 8, mode: 9, useSleepMode: 10};
  var MODES = ["normal", "freeze", "gated"];

  // vesk-audition's defaults.
  function defaults() {
    return {size: 5, width: 5, damp: 5, mix: 0, mode: 0, gate: [], sleep: true, block: 1024, call: 0,
            rate: 44100, render: ""};
  }

  function number(text, what) {
    var value = Number(text);
    if (text.trim() === "" || !isFinite(value))
      throw new Error(what + " '" + text + "' is not a number");
    return value;
  }

  // "T:V,T:V", in time order (points of one time keep their order).
  function parseGate(text) {
    var points = text.split(",").map(function (item, index) {
      var colon = item.indexOf(":");
      if (colon < 0)
        throw new Error("gate point '" + item + "' is not TIME:VOLTS");
      var seconds = number(item.slice(0, colon), "gate time");
      if (seconds < 0)
        throw new Error("gate time '" + item.slice(0, colon) + "' must be zero or more seconds");
      return {seconds: seconds, volts: number(item.slice(colon + 1), "gate volts"), index: index};
    });
    points.sort(function (a, b) { return a.seconds - b.seconds || a.index - b.index; });
    return points.map(function (p) { return {seconds: p.seconds, volts: p.volts}; });
  }

  function formatGate(points) {
    return points.map(function (p) { return p.seconds + ":" + p.volts; }).join(",");
  }

  function wholeNumber(text, what, low) {
    var value = number(text, what);
    if (value !== Math.floor(value) || value < low)
      throw new Error(what + " '" + text + "' must be a whole number of at least " + low);
    return value;
  }

  // The settings a fragment such as "size=7&mode=gated&gate=0:5,1:0" names;
  // the rest keep vesk-audition's defaults. Throws on a value it cannot use.
  function parseFragment(fragment) {
    var settings = defaults();
    var text = fragment.charAt(0) === "#" ? fragment.slice(1) : fragment;
    text.split("&").filter(function (part) { return part !== ""; }).forEach(function (part) {
      var equals = part.indexOf("=");
      var key = decodeURIComponent(equals < 0 ? part : part.slice(0, equals));
      var value = equals < 0 ? "" : decodeURIComponent(part.slice(equals + 1));
      switch (key) {
      case "size": case "width": case "damp": case "mix":
        settings[key] = number(value, key);
        break;
      case "mode":
        if (MODES.indexOf(value) < 0)
          throw new Error("mode '" + value + "' is not one of " + MODES.join(", "));
        settings.mode = MODES.indexOf(value);
        break;
      case "gate":
        settings.gate = value === "" ? [] : parseGate(value);
        break;
      case "sleep":
        if (value !== "yes" && value !== "no")
          throw new Error("sleep '" + value + "' is not yes or no");
        settings.sleep = value === "yes";
        break;
      case "block":
        settings.block = wholeNumber(value, "block", 1);
        break;
      case "rate":
        settings.rate = number(value, "rate");
        if (!(settings.rate > 0))
          throw new Error("rate '" + value + "' must be above 0 Hz");
        break;
      case "render":
        settings.render = value;
        break;
      default:
        throw new Error("unknown setting '" + key + "'");
      }
    });
    return settings;
  }

  // The fragment that names `settings` (what differs from the defaults).
  function formatFragment(settings) {
    var d = defaults(), parts = [];
    ["size", "width", "damp", "mix"].forEach(function (key) {
      if (settings[key] !== d[key])
        parts.push(key + "=" + settings[key]);
    });
    if (settings.mode !== d.mode)
      parts.push("mode=" + MODES[settings.mode]);
    if (settings.gate.length > 0)
      parts.push("gate=" + formatGate(settings.gate));
    if (settings.sleep !== d.sleep)
      parts.push("sleep=" + (settings.sleep ? "yes" : "no"));
    if (settings.block !== d.block)
      parts.push("block=" + settings.block);
    if (settings.rate !== d.rate)
      parts.push("rate=" + settings.rate);
    return parts.join("&");
  }

  // The gate's volts at `frame`, as a single-precision value.
  function gateAt(points, frame, rate) {
    var seconds = frame / rate, volts = 0;
    for (var i = 0; i < points.length && points[i].seconds <= seconds; ++i)
      volts = points[i].volts;
    return Math.fround(volts);
  }

  // Sets the instance's controls and lists from the settings.
  function applySettings(vesk, settings) {
    vesk._veskSetList(PIN.mode, settings.mode);
    vesk._veskSetList(PIN.useSleepMode, settings.sleep ? 1 : 0);
    vesk._veskSetControl(PIN.size, settings.size);
    vesk._veskSetControl(PIN.width, settings.width);
    vesk._veskSetControl(PIN.damp, settings.damp);
    vesk._veskSetControl(PIN.mix, settings.mix);
  }

  function buffers(vesk) {
    var views = [];
    for (var pin = PIN.leftIn; pin <= PIN.rightOut; ++pin)
      views.push(vesk._veskBuffer(pin) / 4);
    return views;
  }

  // Renders `input` ({left, right: Float32Array, mono}) and then its tail:
  // `tailSeconds` of silence or, when null, until the instance stops
  // computing or everything has been silent for half a second; at most a
  // minute. Calls of the block size (or settings.call). Returns the output
  // as {left, right} Float32Arrays.
  function render(vesk, input, settings, tailSeconds) {
    var call = settings.call > 0 ? settings.call : settings.block;
    if (!vesk._veskOpen(settings.rate, settings.block, call, input.mono ? 1 : 0))
      throw new Error("the module refused to make an instance");
    applySettings(vesk, settings);
    var inputFrames = input.left.length;
    var total = inputFrames + Math.round((tailSeconds === null ? 60 : tailSeconds) * settings.rate);
    var hang = Math.floor(Math.trunc(settings.rate) / 2);
    var at = buffers(vesk);
    var left = new Float32Array(total), right = new Float32Array(total);
    var quietInputs = 0, quietOutputs = 0, frame = 0;
    var heap = vesk.HEAPF32;
    function silentFor(a, b, count, before) {
      for (var i = count - 1; i >= 0; --i)
        if (heap[a + i] !== 0 || heap[b + i] !== 0)
          return count - 1 - i;
      return before + count;
    }
    while (frame < total) {
      var count = Math.min(call, total - frame);
      for (var i = 0; i < count; ++i) {
        var inside = frame + i < inputFrames;
        heap[at[0] + i] = inside ? input.left[frame + i] : 0;
        heap[at[1] + i] = inside && !input.mono ? input.right[frame + i] : 0;
      }
      vesk._veskSetControl(PIN.gate, gateAt(settings.gate, frame, settings.rate));
      vesk._veskRun(count);
      var stopped = vesk._veskStopped() !== 0;
      left.set(heap.subarray(at[2], at[2] + count), frame);
      right.set(heap.subarray(at[3], at[3] + count), frame);
      quietInputs = silentFor(at[0], at[1], count, quietInputs);
      quietOutputs = silentFor(at[2], at[3], count, quietOutputs);
      frame += count;
      if (tailSeconds === null && frame >= inputFrames && (stopped || Math.min(quietInputs, quietOutputs) >= hang))
        break;
    }
    return {left: left.subarray(0, frame), right: right.subarray(0, frame)};
  }

  function unitImpulse() {
    return {left: Float32Array.of(1), right: Float32Array.of(1), mono: false};
  }

  // The output as interleaved little-endian 32-bit floats, as a 32-bit
  // float WAV holds its samples.
  function interleaved(output) {
    var bytes = new ArrayBuffer(output.left.length * 8), view = new DataView(bytes);
    for (var i = 0; i < output.left.length; ++i) {
      view.setFloat32(8 * i, output.left[i], true);
      view.setFloat32(8 * i + 4, output.right[i], true);
    }
    return new Uint8Array(bytes);
  }

  return {PIN: PIN, MODES: MODES, defaults: defaults, parseFragment: parseFragment,
          formatFragment: formatFragment, parseGate: parseGate, render: render, unitImpulse: unitImpulse,
          interleaved: interleaved, applySettings: applySettings};
})();

if (typeof module !== "undefined")
  module.exports = VeskRender;
