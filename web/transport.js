// The page's transport: Play, Stop and Loop as one state machine over one
// live instance in one audio context. However fast the presses come, the
// instance is made once per context (a press while it is being made waits
// for the same one), and Stop always reaches it. After Stop, or at the end
// of a source that does not loop, the tail rings out; once the instance is
// quiet (asleep, idle watching, or its output silent) the context is
// suspended, and the page costs nothing until the next Play.
//
// States: "stopped" (no context, or a suspended one), "starting" (the
// instance or the context's resumption on its way), "playing", "ringing"
// (the source stopped, the tail still sounding).
"use strict";

var VeskTransport = (function () {
  // Output this long without a sample other than zero counts as quiet,
  // for an instance that has not yet been told of any input.
  var SILENT_SECONDS = 0.5;
  // A context that has not started sounding this long after Play has no
  // sound device to play to.
  var START_WAIT_MS = 3000;

  // `hooks`: make(context) resolves to the instance's node, already sent
  // the source and the settings; connect(node, context) wires it to the
  // output and the meters; changed(state) tells the page; say(text) says
  // why sound cannot start.
  function Transport(hooks) {
    this.hooks = hooks;
    this.context = null;
    this.making = null;   // the promise of the context's one node
    this.node = null;
    this.rate = 0;
    this.loop = true;
    this.want = false;    // the user's last word: Play (true) or Stop
    this.state = "stopped";
    this.silentSince = null;
    this.made = 0;        // nodes made, for the page's tests
  }

  Transport.prototype.become = function (state) {
    if (this.state === state)
      return;
    this.state = state;
    this.silentSince = null;
    this.hooks.changed(state);
  };

  // The one node of the context at the source's rate, made on first need.
  Transport.prototype.ensure = function () {
    var self = this;
    if (this.context === null) {
      this.context = new AudioContext({sampleRate: this.rate});
      this.making = null;
    }
    if (this.making === null) {
      var context = this.context;
      ++this.made;
      this.making = this.hooks.make(context).then(function (node) {
        if (self.context !== context)
          return null;
        self.node = node;
        node.port.postMessage({type: "loop", loop: self.loop});
        self.hooks.connect(node, context);
        return node;
      }, function (error) {
        // A node that never opened leaves nothing to keep: the next Play
        // starts over in a new context.
        if (self.context === context) {
          context.close();
          self.context = self.making = self.node = null;
        }
        throw error;
      });
    }
    return this.making;
  };

  Transport.prototype.play = function () {
    var self = this;
    this.want = true;
    this.become("starting");
    var context;
    try {
      this.ensure();
      context = this.context;
    } catch (error) {
      this.want = false;
      this.become("stopped");
      this.hooks.say("This browser cannot play at " + this.rate + " Hz: " + error.message + ".");
      return Promise.resolve();
    }
    var started = this.making.then(function (node) {
      if (node === null || !self.want || self.context !== context)
        return;
      var waited = new Promise(function (done) { setTimeout(done, START_WAIT_MS); });
      // The source starts once the context runs, if Play is still the
      // user's last word. A Stop that came while the context was resuming
      // found it suspended, with nothing to suspend: it is suspended now
      // (a tail ringing out since is left to end as it ends).
      var resumed = context.resume().then(function () {
        if (self.context !== context)
          return;
        if (!self.want) {
          if (self.state !== "ringing")
            self.settle();
        }
        else if (context.state === "running")
          node.port.postMessage({type: "play", playing: true, loop: self.loop});
      });
      return Promise.race([resumed, waited]).then(function () {
        if (self.context !== context || !self.want)
          return;
        if (context.state === "running") {
          self.become("playing");
          return;
        }
        self.want = false;
        node.port.postMessage({type: "play", playing: false, loop: self.loop});
        self.become("stopped");
        self.hooks.say("No sound: this browser could not start its audio output (is there a sound device?).");
      });
    });
    return started.catch(function (error) {
      self.want = false;
      self.become("stopped");
      self.hooks.say("Playing failed: " + error.message + ".");
    });
  };

  Transport.prototype.stop = function () {
    this.want = false;
    if (this.node !== null)
      this.node.port.postMessage({type: "play", playing: false, loop: this.loop});
    if (this.state === "playing")
      this.become("ringing");
    else if (this.state === "starting")
      this.settle();
  };

  // Loop changes what happens at the source's end, never whether it plays.
  Transport.prototype.setLoop = function (loop) {
    this.loop = loop;
    if (this.node !== null)
      this.node.port.postMessage({type: "loop", loop: loop});
  };

  // The worklet's word that a source without loop has ended.
  Transport.prototype.ended = function () {
    if (this.state === "playing")
      this.become("ringing");
  };

  // The instance's life: asleep or idle watching ends the ringing.
  Transport.prototype.life = function (quiet) {
    if (quiet && this.state === "ringing")
      this.settle();
  };

  // The meters' peak of each frame drawn while ringing: silence long enough
  // ends the ringing too.
  Transport.prototype.heard = function (peak, now) {
    if (this.state !== "ringing")
      return;
    if (peak > 0) {
      this.silentSince = null;
    } else if (this.silentSince === null) {
      this.silentSince = now;
    } else if (now - this.silentSince >= SILENT_SECONDS * 1000) {
      this.settle();
    }
  };

  // Stopped for good: the context suspended. One that is still resuming
  // is suspended once its resumption resolves (see play).
  Transport.prototype.settle = function () {
    this.become("stopped");
    if (this.context !== null && this.context.state === "running")
      this.context.suspend();
  };

  // A source at another rate needs another context: the old one closes,
  // and the instance is made anew in the new one when it is next needed,
  // at once if the user wants it playing.
  Transport.prototype.setRate = function (rate) {
    if (rate === this.rate)
      return;
    this.rate = rate;
    if (this.context === null)
      return;
    this.context.close();
    this.context = this.making = this.node = null;
    if (this.want)
      this.play();
    else
      this.become("stopped");
  };

  return Transport;
})();
