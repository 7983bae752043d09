// The web edition's offline render and its settings, shared by the page,
// its audio thread and the tests under Node: one instance of the module
// driven call by call as vesk-audition drives it, so that the same settings
// give the same bits. The pins, their ranges and defaults are read from the
// module itself; the settings' keys are vesk-audition's option names, and
// refusals and notes are in its words.
"use strict";

// The page and its audio thread load wav.js first; Node requires it.
if (typeof module !== "undefined")
  var VeskWav = require("./wav.js"); // eslint-disable-line no-var, no-redeclare

var VeskRender = (function () {
  // vesk-audition's host settings and their limits.
  var HOST = {block: 1024, call: 0, rate: 44100};
  var LIMITS = {block: [1, 1 << 20], call: [1, 1 << 20], rate: [1000, 768000]};
  var BITS = ["16", "24", "32f"];
  // The settings a fragment may name that are not the module's own pins.
  var OPTION_OF_SYMBOL = {use_sleep_mode: "sleep"};

  // A refusal in words: the caller shows it and carries on.
  function Refusal(message) {
    this.message = message;
  }

  // The module's pins: by symbol, each with its number, name, range,
  // default and items; read once from an instance of the edition.
  function pinsOf(vesk) {
    var pins = {byNumber: []};
    for (var number = 0; number < vesk._veskPinCount(); ++number) {
      var list = vesk.UTF8ToString(vesk._veskPinList(number));
      var pin = {number: number, name: vesk.UTF8ToString(vesk._veskPinName(number)),
                 symbol: vesk.UTF8ToString(vesk._veskPinSymbol(number)),
                 low: vesk._veskPinLow(number), high: vesk._veskPinHigh(number),
                 initial: Number(vesk.UTF8ToString(vesk._veskPinDefault(number))),
                 comment: vesk.UTF8ToString(vesk._veskPinComment(number)),
                 items: vesk._veskPinIsList(number) ? list.split(",") : null};
      pin.option = OPTION_OF_SYMBOL[pin.symbol] || pin.symbol;
      pins[pin.symbol] = pin;
      pins.byNumber.push(pin);
    }
    pins.controls = ["size", "width", "damp", "mix"].map(function (symbol) { return pins[symbol]; });
    return pins;
  }

  // A number as vesk-audition prints one (six significant digits).
  function shown(value) {
    return String(Number(Number(value).toPrecision(6)));
  }

  function defaults(pins) {
    var settings = {gate: [], block: HOST.block, call: HOST.call, rate: HOST.rate, tail: null, render: "",
                    bits: "32f"};
    pins.controls.forEach(function (pin) { settings[pin.symbol] = pin.initial; });
    settings.mode = pins.mode.initial;
    settings.sleep = pins.use_sleep_mode.items[pins.use_sleep_mode.initial] === "Yes";
    return settings;
  }

  function number(text, key) {
    var value = Number(text);
    if (text.trim() === "" || !isFinite(value))
      throw new Refusal("'" + text + "' is not a number for " + key);
    return value;
  }

  function whole(text, key) {
    var limits = LIMITS[key], value = Number(text);
    if (!/^[+-]?\d+$/.test(text.trim()) || value < limits[0] || value > limits[1])
      throw new Refusal("'" + text + "' is not a whole number from " + limits[0] + " to " + limits[1] +
                        " for " + key);
    return value;
  }

  function choice(text, key, allowed) {
    if (allowed.indexOf(text) < 0)
      throw new Refusal(key + " takes " + allowed.join(", "));
    return text;
  }

  // "T:V,T:V", in time order (points of one time keep their order).
  function parseGate(text) {
    var points = text.split(",").map(function (item, index) {
      var colon = item.indexOf(":");
      if (colon < 0)
        throw new Refusal("gate point '" + item + "' is not TIME:VOLTS");
      var seconds = number(item.slice(0, colon), "gate");
      if (seconds < 0)
        throw new Refusal("gate time '" + item.slice(0, colon) + "' must be zero or more seconds");
      return {seconds: seconds, volts: number(item.slice(colon + 1), "gate"), index: index};
    });
    points.sort(function (a, b) { return a.seconds - b.seconds || a.index - b.index; });
    return points.map(function (p) { return {seconds: p.seconds, volts: p.volts}; });
  }

  function formatGate(points) {
    return points.map(function (p) { return p.seconds + ":" + p.volts; }).join(",");
  }

  // How each key of a fragment changes the settings; a key's value that
  // cannot be used throws a Refusal.
  function readers(pins) {
    var table = {};
    pins.controls.forEach(function (pin) {
      table[pin.option] = function (s, v) { s[pin.symbol] = number(v, pin.option); };
    });
    var modes = pins.mode.items.map(function (item) { return item.toLowerCase(); });
    table.mode = function (s, v) { s.mode = modes.indexOf(choice(v, "mode", modes)); };
    table.sleep = function (s, v) { s.sleep = choice(v, "sleep", ["yes", "no"]) === "yes"; };
    table.gate = function (s, v) { s.gate = v === "" ? [] : parseGate(v); };
    table.block = function (s, v) { s.block = whole(v, "block"); };
    table.call = function (s, v) { s.call = whole(v, "call"); };
    table.rate = function (s, v) {
      var rate = number(v, "rate");
      if (!(rate >= LIMITS.rate[0] && rate <= LIMITS.rate[1]))
        throw new Refusal("rate must lie between " + LIMITS.rate[0] + " and " + LIMITS.rate[1]);
      s.rate = rate;
    };
    table.tail = function (s, v) {
      if (v === "auto") {
        s.tail = null;
        return;
      }
      var seconds = Number(v);
      if (v.trim() === "" || !(seconds >= 0 && seconds <= 3600))
        throw new Refusal("tail must be auto or 0 to 3600 seconds");
      s.tail = seconds;
    };
    table.render = function (s, v) { s.render = choice(v, "render", ["impulse"]); };
    table.bits = function (s, v) { s.bits = choice(v, "bits", BITS); };
    return table;
  }

  // The settings a fragment such as "size=7&mode=gated&gate=0:5,1:0"
  // names, the rest at their defaults, and for each part it could not use
  // (left at its default) {text, unknown}: a key it does not know, or a
  // value it refuses.
  function parseFragment(fragment, pins) {
    var settings = defaults(pins), problems = [], table = readers(pins);
    var text = fragment.charAt(0) === "#" ? fragment.slice(1) : fragment;
    text.split("&").filter(function (part) { return part !== ""; }).forEach(function (part) {
      var equals = part.indexOf("="), key, value;
      try {
        key = decodeURIComponent(equals < 0 ? part : part.slice(0, equals));
        value = decodeURIComponent(equals < 0 ? "" : part.slice(equals + 1));
      } catch (error) {
        problems.push({text: "'" + part + "' is not a setting", unknown: true});
        return;
      }
      if (!Object.prototype.hasOwnProperty.call(table, key)) {
        problems.push({text: "unknown setting '" + key + "'", unknown: true});
        return;
      }
      try {
        table[key](settings, value);
      } catch (error) {
        if (!(error instanceof Refusal))
          throw error;
        problems.push({text: error.message, unknown: false});
      }
    });
    if (settings.call > settings.block) {
      problems.push({text: "call must not exceed the block size (" + settings.block + ")", unknown: false});
      settings.call = HOST.call;
    }
    return {settings: settings, problems: problems};
  }

  // The fragment that names `settings` (what differs from the defaults).
  function formatFragment(settings, pins) {
    var d = defaults(pins), parts = [];
    pins.controls.forEach(function (pin) {
      if (settings[pin.symbol] !== d[pin.symbol])
        parts.push(pin.option + "=" + settings[pin.symbol]);
    });
    if (settings.mode !== d.mode)
      parts.push("mode=" + pins.mode.items[settings.mode].toLowerCase());
    if (settings.gate.length > 0)
      parts.push("gate=" + formatGate(settings.gate));
    if (settings.sleep !== d.sleep)
      parts.push("sleep=" + (settings.sleep ? "yes" : "no"));
    ["block", "call", "rate"].forEach(function (key) {
      if (settings[key] !== d[key])
        parts.push(key + "=" + settings[key]);
    });
    if (settings.tail !== null)
      parts.push("tail=" + settings.tail);
    if (settings.bits !== d.bits)
      parts.push("bits=" + settings.bits);
    return parts.join("&");
  }

  // What vesk-audition says of these settings before and after a render at
  // `rate`: values held to a pin's range, and a Gated release longer than
  // a second.
  function notes(settings, pins, rate) {
    var said = [];
    pins.controls.forEach(function (pin) {
      var volts = settings[pin.symbol];
      if (volts > pin.high)
        said.push(pin.option + " " + shown(volts) + " is above " + shown(pin.high) + " V: using " + shown(pin.high));
      else if (volts < pin.low && pin.symbol !== "mix")
        said.push(pin.option + " " + shown(volts) + " is below " + shown(pin.low) + " V: using " + shown(pin.low));
    });
    if (settings.mode === pins.mode.items.indexOf("Gated")) {
      var call = settings.call > 0 ? settings.call : settings.block;
      var release = settings.block * call / rate;
      if (release > 1)
        said.push("Gated: the release lasts " + settings.block + " calls: " + Number(release.toPrecision(2)) +
                  " s at this block size (block 64 gives " +
                  Number((64 * Math.min(call, 64) / rate).toPrecision(2)) + " s)");
    }
    return said;
  }

  // The gate's volts at `frame`, as a single-precision value.
  function gateAt(points, frame, rate) {
    var seconds = frame / rate, volts = 0;
    for (var i = 0; i < points.length && points[i].seconds <= seconds; ++i)
      volts = points[i].volts;
    return Math.fround(volts);
  }

  // Sets the instance's controls and lists from the settings.
  function applySettings(vesk, pins, settings) {
    vesk._veskSetList(pins.mode.number, settings.mode);
    vesk._veskSetList(pins.use_sleep_mode.number, pins.use_sleep_mode.items.indexOf(settings.sleep ? "Yes" : "No"));
    pins.controls.forEach(function (pin) { vesk._veskSetControl(pin.number, settings[pin.symbol]); });
  }

  // Opens the edition's instance; a Refusal with the host side's reason
  // when it cannot.
  function open(vesk, rate, block, call, mono) {
    if (!vesk._veskOpen(rate, block, call, mono ? 1 : 0))
      throw new Refusal("cannot host Vesk-Reverb: " + vesk.UTF8ToString(vesk._veskRefusal()));
  }

  // The instance's signal buffers, as indexes of 32-bit words in its memory.
  function buffers(vesk, pins) {
    return ["l_in", "r_in", "l_out", "r_out"].map(function (symbol) {
      return vesk._veskBuffer(pins[symbol].number) / 4;
    });
  }

  // Float32Arrays that grow as the render goes on.
  function Growing(frames) {
    this.frames = 0;
    this.channels = [new Float32Array(frames), new Float32Array(frames)];
  }
  Growing.prototype.append = function (heapWords, at, count) {
    if (this.frames + count > this.channels[0].length) {
      this.channels = this.channels.map(function (old) {
        var grown = new Float32Array(2 * old.length + count);
        grown.set(old);
        return grown;
      });
    }
    for (var c = 0; c < 2; ++c)
      VeskWav.words32(this.channels[c]).set(heapWords.subarray(at[c], at[c] + count), this.frames);
    this.frames += count;
  };

  // Renders `input` ({left, right: Float32Array, mono}) and then its tail:
  // `tailSeconds` of silence or, when null, until the instance stops
  // computing or everything has been silent for half a second; at most a
  // minute. Calls of the block size (or settings.call); samples move as
  // 32-bit words. Returns the output as {left, right} Float32Arrays;
  // throws a Refusal when the module cannot be hosted so.
  function render(vesk, pins, input, settings, tailSeconds) {
    var call = settings.call > 0 ? settings.call : settings.block;
    open(vesk, settings.rate, settings.block, call, input.mono);
    applySettings(vesk, pins, settings);
    var inputFrames = input.left.length;
    var total = inputFrames + Math.round((tailSeconds === null ? 60 : tailSeconds) * settings.rate);
    var hang = Math.floor(Math.trunc(settings.rate) / 2);
    var at = buffers(vesk, pins);
    var inWords = [VeskWav.words32(input.left), VeskWav.words32(input.right)];
    var output = new Growing(inputFrames + 2 * Math.trunc(settings.rate));
    var quietInputs = 0, quietOutputs = 0, frame = 0;
    var heap = vesk.HEAPF32, words = vesk.HEAPU32;
    function silentFor(a, b, count, before) {
      for (var i = count - 1; i >= 0; --i)
        if (heap[a + i] !== 0 || heap[b + i] !== 0)
          return count - 1 - i;
      return before + count;
    }
    while (frame < total) {
      var count = Math.min(call, total - frame), inside = Math.max(0, Math.min(count, inputFrames - frame));
      for (var c = 0; c < 2; ++c) {
        if (c === 1 && input.mono)
          inside = 0;
        words.set(inWords[c].subarray(frame, frame + inside), at[c]);
        words.fill(0, at[c] + inside, at[c] + count);
      }
      vesk._veskSetControl(pins.gate.number, gateAt(settings.gate, frame, settings.rate));
      vesk._veskRun(count);
      var stopped = vesk._veskStopped() !== 0;
      output.append(words, [at[2], at[3]], count);
      quietInputs = silentFor(at[0], at[1], count, quietInputs);
      quietOutputs = silentFor(at[2], at[3], count, quietOutputs);
      frame += count;
      if (tailSeconds === null && frame >= inputFrames && (stopped || Math.min(quietInputs, quietOutputs) >= hang))
        break;
    }
    return {left: output.channels[0].subarray(0, frame), right: output.channels[1].subarray(0, frame)};
  }

  function unitImpulse() {
    return {left: Float32Array.of(1), right: Float32Array.of(1), mono: false};
  }

  // The line a script reads: the frames and the SHA-256 of the data
  // chunk's bytes of the download (`wav`, as VeskWav.write gives it).
  function hashLine(frames, wav, digest) {
    return digest(new Uint8Array(wav.bytes, wav.dataStart, wav.dataSize)).then(function (hash) {
      var hex = Array.from(new Uint8Array(hash)).map(function (b) { return b.toString(16).padStart(2, "0"); });
      return "vesk-web: frames " + frames + " sha256 " + hex.join("");
    });
  }

  return {Refusal: Refusal, HOST: HOST, LIMITS: LIMITS, BITS: BITS, pinsOf: pinsOf, defaults: defaults,
          parseFragment: parseFragment, formatFragment: formatFragment, parseGate: parseGate,
          formatGate: formatGate, notes: notes, open: open, buffers: buffers, render: render,
          unitImpulse: unitImpulse, applySettings: applySettings, hashLine: hashLine, shown: shown};
})();

if (typeof module !== "undefined")
  module.exports = VeskRender;
