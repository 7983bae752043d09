// The factory presets on the page, the same table as the LV2 edition's:
// each sets every control and the mode. The table's Gate is for hosts that
// do not drive it; here the live Gate is the Hold Gate button's, so a
// preset's Gate value is the level the button holds, the Gate rests
// closed, and the renders' schedule is left empty for the user to write.
"use strict";

var VeskPresets = (function () {
  // The presets name pins by their LV2 symbols; the settings are kept by
  // their setting's key (the address key), which need not be the symbol.
  function keyOf(pins, symbol) {
    return pins[symbol] !== undefined && pins[symbol].option !== undefined ? pins[symbol].option : symbol;
  }

  // Puts `preset` into `settings`.
  function apply(preset, settings, pins) {
    Object.keys(preset.values).forEach(function (symbol) {
      var value = preset.values[symbol];
      if (symbol === "gate") {
        settings.gate = "";
        if (value !== 0)
          settings.held = value;
      } else {
        settings[keyOf(pins, symbol)] = value;
      }
    });
    // A Gated preset promises a short release: blocks of the length the
    // LV2 edition runs, whose release lasts that many calls of it.
    if (preset.values.mode === pins.modes.gated)
      settings.block = Math.min(settings.block, pins.host.shortBlock);
  }

  // Whether `settings` are the preset's, as the pins take them (floats).
  function matches(preset, settings, pins) {
    return Object.keys(preset.values).every(function (symbol) {
      var value = preset.values[symbol];
      if (symbol === "gate")
        return value === 0 || Math.fround(settings.held) === Math.fround(value);
      return Math.fround(settings[keyOf(pins, symbol)]) === Math.fround(value);
    });
  }

  // The words of the preset the settings are, or what presets do.
  function comment(presets, settings, pins) {
    var on = presets.filter(function (preset) { return matches(preset, settings, pins); })[0];
    if (on === undefined)
      return "Each preset sets every control and the mode; Use Sleep Mode? stays yours.";
    return on.comment + (on.values.gate > 0 ? " Here the Gate rests closed and opens while Hold Gate is held, at " +
                         settings.held + " V." : "");
  }

  return {apply: apply, matches: matches, comment: comment};
})();
