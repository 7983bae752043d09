// The page's memory of settings: undo and redo of control changes, and two
// settings to compare with one switch (A/B). A step holds the whole of
// what was heard: its settings, its side and the other side's settings, so
// that undoing a switch switches back, and neither side is lost. Settings
// are kept as copies; nothing here knows what they hold.
"use strict";

var VeskHistory = (function () {
  var MOST = 200; // undo steps kept

  function copy(settings) {
    return JSON.parse(JSON.stringify(settings));
  }

  // `current` is the settings before any change.
  function History(current) {
    this.done = [];
    this.undone = [];
    this.last = copy(current);
    // A/B: the settings of the side not heard; which side is heard.
    this.other = copy(current);
    this.side = "A";
  }

  // What is heard now, as one step: never changed in place, only replaced.
  History.prototype.step = function () {
    return {settings: this.last, side: this.side, other: this.other};
  };

  History.prototype.push = function () {
    this.done.push(this.step());
    if (this.done.length > MOST)
      this.done.shift();
    this.undone = [];
  };

  // The settings after a change made by the user: one step to undo.
  History.prototype.commit = function (settings) {
    if (JSON.stringify(settings) === JSON.stringify(this.last))
      return;
    this.push();
    this.last = copy(settings);
  };

  // The settings a step back (or forward), its side with them, or null
  // when there is none.
  History.prototype.undo = function () {
    return this.move(this.done, this.undone);
  };
  History.prototype.redo = function () {
    return this.move(this.undone, this.done);
  };
  History.prototype.move = function (from, to) {
    if (from.length === 0)
      return null;
    to.push(this.step());
    var step = from.pop();
    this.last = step.settings;
    this.side = step.side;
    this.other = step.other;
    return copy(this.last);
  };

  // Switches to the other side: returns its settings, keeping `settings`
  // as the side left. The switch is itself a step to undo.
  History.prototype.swap = function (settings) {
    this.commit(settings);
    this.push();
    var heard = this.other;
    this.other = copy(settings);
    this.side = this.side === "A" ? "B" : "A";
    this.last = heard;
    return copy(heard);
  };

  return History;
})();
