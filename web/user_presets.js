// The user's own presets, kept in the browser's storage for this page:
// each a name and the address fragment of its settings, so that a preset
// reads back through the same words as a shared address.
"use strict";

var VeskUserPresets = (function () {
  var KEY = "vesk-reverb-user-presets";

  function storage() {
    try {
      return window.localStorage;
    } catch (error) {
      return null;
    }
  }

  // [{name, fragment}] in the order saved; empty when the browser keeps
  // nothing for this page.
  function list() {
    var kept = storage();
    try {
      var presets = kept === null ? [] : JSON.parse(kept.getItem(KEY) || "[]");
      return Array.isArray(presets) ? presets.filter(function (p) {
        return p && typeof p.name === "string" && typeof p.fragment === "string";
      }) : [];
    } catch (error) {
      return [];
    }
  }

  // Keeps `presets`; what went wrong in words, or "".
  function keep(presets) {
    var kept = storage();
    if (kept === null)
      return "this browser keeps nothing for this page";
    try {
      kept.setItem(KEY, JSON.stringify(presets));
      return "";
    } catch (error) {
      return "this browser would not keep it (" + error.name + ")";
    }
  }

  // Saves (or replaces) the preset `name`.
  function save(name, fragment) {
    var presets = list().filter(function (p) { return p.name !== name; });
    presets.push({name: name, fragment: fragment});
    return keep(presets);
  }

  function remove(name) {
    return keep(list().filter(function (p) { return p.name !== name; }));
  }

  return {list: list, save: save, remove: remove};
})();
