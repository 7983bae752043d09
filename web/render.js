// The web edition's settings and offline render, shared by the page, its
// audio thread and the tests under Node. The render is the one every host
// of ours uses, compiled into the edition; so are the reading of settings,
// their limits and their words, the pins, their ranges and defaults, and
// the decay analysis. This script names the settings as the page's address
// does (vesk-audition's options without the dashes), sets them by key into
// the edition's one settings object (text from the address, numbers from
// the controls) that renders and the live instance read, and moves samples
// to the render and back as 32-bit words.
"use strict";

// The page and its audio thread load wav.js first; Node requires it.
if (typeof module !== "undefined")
  var VeskWav = require("./wav.js"); // eslint-disable-line no-var, no-redeclare

var VeskRender = (function () {
  var BITS = ["16", "24", "32f"];
  // The settings a fragment may name that are the page's own: the rest are
  // read by the edition.
  var PAGE_KEYS = {render: ["impulse"], bits: BITS};
  var USED = 0, UNKNOWN = 1;

  // A refusal in words: the caller shows it and carries on.
  function Refusal(message) {
    this.message = message;
  }

  function text(vesk, pointer) {
    return vesk.UTF8ToString(pointer);
  }

  // Calls an export that takes strings, with them in the edition's stack.
  function withStrings(vesk, strings, call) {
    var top = vesk.stackSave();
    try {
      return call.apply(null, strings.map(function (s) { return vesk.allocateUTF8OnStack(s); }));
    } finally {
      vesk.stackRestore(top);
    }
  }

  var VOLTS = 0, SCHEDULE = 1, TOGGLE = 3;

  // The module's pins: by symbol, each with its number, name, range,
  // default and items, and, for a pin a user sets, its setting's key
  // (`option`); the settings in the edition's order, each with its key, pin,
  // form and default (a toggle's 1 for yes); read once from an instance of
  // the edition.
  function pinsOf(vesk) {
    var pins = {byNumber: []};
    for (var number = 0; number < vesk._veskPinCount(); ++number) {
      var pin = {number: number, name: text(vesk, vesk._veskPinName(number)),
                 symbol: text(vesk, vesk._veskPinSymbol(number)),
                 low: vesk._veskPinLow(number), high: vesk._veskPinHigh(number),
                 initial: Number(text(vesk, vesk._veskPinDefault(number))),
                 comment: text(vesk, vesk._veskPinComment(number)),
                 items: vesk._veskPinIsList(number) ? Array.from({length: vesk._veskPinItemCount(number)}, function (_, item) {
                   return text(vesk, vesk._veskPinItem(number, item));
                 }) : null};
      pins[pin.symbol] = pin;
      pins.byNumber.push(pin);
    }
    pins.settings = [];
    for (var setting = 0; setting < vesk._veskPinSettingCount(); ++setting) {
      var named = {key: text(vesk, vesk._veskPinSettingKey(setting)),
                   pin: pins.byNumber[vesk._veskPinSettingPin(setting)], form: vesk._veskPinSettingForm(setting),
                   initial: vesk._veskPinSettingDefault(setting)};
      // A toggle's items for no and for yes.
      if (named.form === TOGGLE)
        named.items = [vesk._veskToggleItem(setting, 0), vesk._veskToggleItem(setting, 1)];
      named.pin.option = named.key;
      pins.settings.push(named);
    }
    pins.controls = pins.settings.filter(function (s) { return s.form === VOLTS; })
        .map(function (s) { return s.pin; });
    pins.modes = {freeze: vesk._veskFreezeItem(), gated: vesk._veskGatedItem()};
    pins.host = {rate: vesk._veskDefaultRate(), block: vesk._veskDefaultBlock(),
                 shortBlock: vesk._veskShortBlock(), keptMost: vesk._veskKeptFramesMost()};
    return pins;
  }

  // A number as vesk-audition prints one (six significant digits).
  function shown(value) {
    return String(Number(Number(value).toPrecision(6)));
  }

  // The level the page's Hold Gate button holds the Gate at, unless the
  // address says another.
  var HELD_VOLTS = 5;

  // The settings by key, as plain values: numbers, Sleep a boolean, the
  // tail a number of seconds or null for automatic, the Gate the renders'
  // schedule as the address writes it ("" for none) or, for the live
  // instance's picture, one level held throughout (a number).
  function defaults(pins) {
    var settings = {gate: "", block: pins.host.block, call: 0, rate: pins.host.rate, tail: null, render: "",
                    bits: "32f", held: HELD_VOLTS};
    pins.settings.forEach(function (s) {
      if (s.form !== SCHEDULE)
        settings[s.key] = s.form === TOGGLE ? s.initial === 1 : s.initial;
    });
    return settings;
  }

  // Reads one setting into the edition's settings for the next render:
  // {code, value, words}.
  function read(vesk, key, value) {
    var code = withStrings(vesk, [key, value], vesk._veskSettingRead);
    return {code: code, value: vesk._veskSettingValue(), words: text(vesk, vesk._veskSettingWords())};
  }

  // How a value the edition has read lands in the page's settings.
  function take(settings, pins, key, read, vesk) {
    var setting = pins.settings.filter(function (s) { return s.key === key; })[0];
    if (setting && setting.form === SCHEDULE)
      settings[key] = settingText(vesk, key);
    else
      settings[key] = setting && setting.form === TOGGLE ? read.value === 1 : read.value;
  }

  // The key of a part of a fragment, or null where it cannot be decoded.
  function keyOf(part) {
    var equals = part.indexOf("=");
    try {
      return decodeURIComponent(equals < 0 ? part : part.slice(0, equals));
    } catch (error) {
      return null;
    }
  }

  // Whether the page or the edition knows a key. The edition learns by
  // reading it, so this is asked before a fragment's settings are read.
  function known(vesk, key) {
    return key === "held" || Object.prototype.hasOwnProperty.call(PAGE_KEYS, key) ||
        read(vesk, key, "").code !== UNKNOWN;
  }

  // The settings a fragment such as "size=7&mode=gated&gate=0:5,1:0"
  // names, the rest at their defaults, and for each part it could not use
  // (left at its default) {text, unknown}: a key it does not know, or a
  // value it refuses. A key given more than once is refused whole: which
  // of its values was meant cannot be told.
  function parseFragment(fragment, pins, vesk) {
    var settings = defaults(pins), problems = [];
    var body = fragment.charAt(0) === "#" ? fragment.slice(1) : fragment;
    var parts = body.split("&").filter(function (part) { return part !== ""; }), times = {};
    parts.forEach(function (part) {
      var key = keyOf(part);
      if (key !== null)
        times[key] = (times[key] || 0) + 1;
    });
    var repeated = {};
    Object.keys(times).forEach(function (key) {
      if (times[key] > 1)
        repeated[key] = known(vesk, key);
    });
    vesk._veskSettingsReset();
    parts.forEach(function (part) {
      var equals = part.indexOf("="), key = keyOf(part), value;
      try {
        value = decodeURIComponent(equals < 0 ? "" : part.slice(equals + 1));
      } catch (error) {
        key = null;
      }
      if (key === null) {
        problems.push({text: "'" + part + "' is not a setting", unknown: true});
        return;
      }
      if (Object.prototype.hasOwnProperty.call(repeated, key)) {
        if (repeated[key] !== null)
          problems.push(repeated[key] ? {text: key + " is given " + times[key] + " times", unknown: false} :
                                        {text: "unknown setting '" + key + "'", unknown: true});
        repeated[key] = null;
        return;
      }
      // The edition reads text up to its first NUL: a value that holds one
      // would be read cut short.
      if (value.indexOf("\0") >= 0) {
        problems.push({text: key + "'s value holds a NUL character", unknown: false});
        return;
      }
      if (key === "held") {
        // The page's own: volts of the Gate pin, in the button's tenths.
        var volts = /^\d+(\.\d)?$/.test(value) ? Number(value) : NaN;
        if (volts >= pins.gate.low && volts <= pins.gate.high)
          settings.held = volts;
        else
          problems.push({text: "held takes volts from " + shown(pins.gate.low) + " to " + shown(pins.gate.high) +
                         " in steps of 0.1", unknown: false});
        return;
      }
      if (Object.prototype.hasOwnProperty.call(PAGE_KEYS, key)) {
        if (PAGE_KEYS[key].indexOf(value) < 0)
          problems.push({text: key + " takes " + PAGE_KEYS[key].join(", "), unknown: false});
        else
          settings[key] = value;
        return;
      }
      var result = read(vesk, key, value);
      if (result.code === UNKNOWN)
        problems.push({text: "unknown setting '" + key + "'", unknown: true});
      else if (result.code !== USED)
        problems.push({text: result.words, unknown: false});
      else if (key === "tail")
        settings.tail = value === "auto" ? null : result.value;
      else
        take(settings, pins, key, result, vesk);
    });
    var call = text(vesk, withStrings(vesk, ["call"], vesk._veskCallRefusal));
    if (call !== "") {
      problems.push({text: call, unknown: false});
      settings.call = 0;
    }
    return {settings: settings, problems: problems};
  }

  function settingText(vesk, key) {
    return text(vesk, withStrings(vesk, [key], vesk._veskSettingText));
  }

  // The fragment that names `settings` (what differs from the defaults),
  // in the words the edition reads.
  function formatFragment(settings, pins, vesk) {
    var d = defaults(pins), parts = [];
    load(vesk, settings, pins);
    pins.settings.map(function (s) { return s.key; }).concat(["block", "call", "rate", "tail"]).forEach(function (key) {
      if (settings[key] !== d[key])
        parts.push(key + "=" + settingText(vesk, key));
    });
    ["bits", "held"].forEach(function (key) {
      if (settings[key] !== d[key])
        parts.push(key + "=" + settings[key]);
    });
    return parts.join("&");
  }

  // Sets one setting by key to a number; a Refusal in the edition's words
  // when it refuses.
  function set(vesk, key, value) {
    if (withStrings(vesk, [key], function (name) { return vesk._veskSettingSet(name, value); }) !== USED)
      throw new Refusal(text(vesk, vesk._veskSettingWords()));
  }

  // Puts the settings into the edition's settings object, for the next
  // render or the live instance: each key the object has, by number; the
  // schedule as its text.
  function load(vesk, settings, pins) {
    vesk._veskSettingsReset();
    pins.settings.forEach(function (s) {
      if (s.form !== SCHEDULE && s.key in settings)
        set(vesk, s.key, s.form === TOGGLE ? (settings[s.key] ? 1 : 0) : settings[s.key]);
    });
    ["block", "call", "rate"].forEach(function (key) {
      if (key in settings)
        set(vesk, key, settings[key]);
    });
    if ("tail" in settings)
      set(vesk, "tail", settings.tail === null ? -1 : settings.tail);
    if (typeof settings.gate === "number") {
      set(vesk, "gate", settings.gate);
    } else if (settings.gate) {
      var result = read(vesk, "gate", settings.gate);
      if (result.code !== USED)
        throw new Refusal(result.words);
    }
  }

  // What every host of ours says of these settings before a render at
  // `rate`: values held to a pin's range, a Gate schedule the mode does not
  // read; and, as vesk-audition's summary says it, a Gated release longer
  // than a second.
  function notes(vesk, pins, settings, rate) {
    load(vesk, settings, pins);
    var said = pins.controls.map(function (pin) {
      return text(vesk, withStrings(vesk, [pin.option], function (name) {
        return vesk._veskClampNote(name, pin.number, settings[pin.option]);
      }));
    });
    said.push(text(vesk, withStrings(vesk, ["gate"], vesk._veskUnusedGateNote)));
    said.push(text(vesk, withStrings(vesk, ["block"], function (name) {
      return vesk._veskGatedReleaseNote(name, rate);
    })));
    return said.filter(function (note) { return note !== ""; });
  }

  // Sets the live instance's controls and lists from the settings, its
  // Gate at `gateVolts`.
  function applySettings(vesk, pins, settings, gateVolts) {
    load(vesk, settings, pins);
    vesk._veskLiveApply(gateVolts);
  }

  // The volts the module takes for a control's pin set to `volts`.
  function heldVolts(vesk, pin, volts) {
    return vesk._veskHeldVolts(pin.number, volts);
  }

  // Opens the live instance; a Refusal with the host side's reason when it
  // cannot.
  function open(vesk, rate, block, call, mono) {
    if (!vesk._veskOpen(rate, block, call, mono ? 1 : 0))
      throw new Refusal("cannot host Vesk-Reverb: " + text(vesk, vesk._veskRefusal()));
  }

  // The live instance's signal buffers, as indexes of 32-bit words in its
  // memory.
  function buffers(vesk, pins) {
    return ["l_in", "r_in", "l_out", "r_out"].map(function (symbol) {
      return vesk._veskBuffer(pins[symbol].number) / 4;
    });
  }

  // Float32Arrays that grow as the render goes on, to `most` frames at
  // most (the edition stops a render before that); a browser that has not
  // the memory refuses in words.
  function Growing(frames, most) {
    this.frames = 0;
    this.most = most;
    this.channels = [0, 1].map(function () { return floats(Math.min(frames, most)); });
  }
  function floats(length) {
    try {
      return new Float32Array(length);
    } catch (error) {
      throw new Refusal("this browser has not the memory to keep " + length + " frames of output");
    }
  }
  Growing.prototype.append = function (heapWords, at, count) {
    if (this.frames + count > this.channels[0].length) {
      var length = Math.min(2 * this.channels[0].length + count, this.most);
      this.channels = this.channels.map(function (old) {
        var grown = floats(length);
        grown.set(old);
        return grown;
      });
    }
    for (var c = 0; c < 2; ++c)
      VeskWav.words32(this.channels[c]).set(heapWords.subarray(at[c], at[c] + count), this.frames);
    this.frames += count;
  };

  // Renders `input` ({left, right: Float32Array, mono, rate}; a rate of 0
  // or none is the settings') with the settings, as every host of ours
  // renders. `keep` keeps the left channel for decay(). Returns the output
  // as {left, right} Float32Arrays; throws a Refusal when the settings or
  // the module refuse.
  function render(vesk, pins, input, settings, keep) {
    load(vesk, settings, pins);
    if (!vesk._veskRenderOpen(input.rate || 0, input.left.length, input.mono ? 1 : 0, keep ? 1 : 0))
      throw new Refusal("cannot host Vesk-Reverb: " + text(vesk, vesk._veskRenderRefusal()));
    var call = vesk._veskRenderCallSize();
    var inAt = [vesk._veskRenderInput(0) / 4, vesk._veskRenderInput(1) / 4];
    var outAt = [vesk._veskRenderOutput(0) / 4, vesk._veskRenderOutput(1) / 4];
    var inWords = [VeskWav.words32(input.left), VeskWav.words32(input.right)];
    var frames = input.left.length, read = 0;
    var output = new Growing(frames + 2 * Math.trunc(input.rate || settings.rate), pins.host.keptMost);
    for (;;) {
      var given = Math.min(call, frames - read);
      // The memory may have grown in the last step: its view is read anew.
      vesk.HEAPU32.set(inWords[0].subarray(read, read + given), inAt[0]);
      if (!input.mono)
        vesk.HEAPU32.set(inWords[1].subarray(read, read + given), inAt[1]);
      read += given;
      var count = vesk._veskRenderStep(given);
      if (count === -2)
        throw new Refusal(text(vesk, vesk._veskRenderRefusal()));
      if (count < 0)
        throw new Refusal("there is not enough memory to keep the impulse response");
      if (count === 0)
        break;
      output.append(vesk.HEAPU32, outAt, count);
    }
    return {left: output.channels[0].subarray(0, output.frames), right: output.channels[1].subarray(0, output.frames)};
  }

  // The module's life during the last render, in words: [{frame, what}].
  function life(vesk) {
    var events = [];
    for (var i = 0; i < vesk._veskRenderLifeEvents(); ++i)
      events.push({frame: vesk._veskRenderLifeFrame(i), what: text(vesk, vesk._veskRenderLifeWords(i))});
    return events;
  }

  // The kept left channel's decay as vesk-audition's report measures it:
  // {curve: dB at `points` evenly spaced frames, t20, t30: seconds or null};
  // null when it cannot be measured.
  function decay(vesk, rate, points) {
    if (!vesk._veskDecay(rate, points))
      return null;
    var at = vesk._veskDecayCurve() / 4;
    var time = function (range) { var t = vesk._veskDecayTime(range); return t > 0 ? t : null; };
    return {curve: vesk.HEAPF32.slice(at, at + points), t20: time(20), t30: time(30)};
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

  return {Refusal: Refusal, BITS: BITS, pinsOf: pinsOf, defaults: defaults, parseFragment: parseFragment,
          formatFragment: formatFragment, settingText: settingText, heldVolts: heldVolts, notes: notes, open: open, buffers: buffers,
          render: render, life: life, decay: decay, unitImpulse: unitImpulse, applySettings: applySettings,
          hashLine: hashLine, shown: shown};
})();

if (typeof module !== "undefined")
  module.exports = VeskRender;
