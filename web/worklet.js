// The live instance, on the audio thread: one instance of the module per
// processor, run on the context's quanta as the modular host runs it, fed
// from the source the page sent. The page has put VeskWeb (the engine
// script it chose) and VeskRender before this file. A quantum allocates
// nothing while the source and settings stay: the quanta go through the
// instance's own buffers. A new source reopens the instance here, on the
// audio thread, which allocates; so does the message that reports a change
// of life.
"use strict";

class VeskProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.vesk = null;
    this.source = null;      // {left, right, mono}
    this.position = 0;
    this.playing = false;     // a source plays over and over until stopped
    this.dry = false;
    this.settings = null;
    this.reported = -1;
    this.port.onmessage = (event) => this.hear(event.data);
    VeskWeb().then((vesk) => {
      this.vesk = vesk;
      this.open();
    });
  }

  open() {
    if (this.vesk === null || this.settings === null)
      return;
    const mono = this.source !== null && this.source.mono;
    if (!this.vesk._veskOpen(sampleRate, 128, 128, mono ? 1 : 0)) {
      this.port.postMessage({type: "error", text: "the module refused to make an instance"});
      this.vesk = null;
      return;
    }
    VeskRender.applySettings(this.vesk, this.settings);
    this.vesk._veskSetControl(VeskRender.PIN.gate, this.settings.gateVolts);
    const heap = this.vesk.HEAPF32;
    this.buffers = [0, 1, 2, 3].map((pin) => heap.subarray(this.vesk._veskBuffer(pin) / 4,
                                                           this.vesk._veskBuffer(pin) / 4 + 128));
  }

  hear(message) {
    switch (message.type) {
    case "settings": {
      const reopen = this.settings === null;
      this.settings = message.settings;
      if (reopen)
        this.open();
      else if (this.vesk !== null) {
        VeskRender.applySettings(this.vesk, this.settings);
        this.vesk._veskSetControl(VeskRender.PIN.gate, this.settings.gateVolts);
      }
      break;
    }
    case "source":
      this.source = message.source;
      this.position = 0;
      this.open();
      break;
    case "play":
      this.playing = message.playing;
      this.position = message.playing ? 0 : this.position;
      break;
    case "dry":
      this.dry = message.dry;
      break;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const frames = out[0].length;
    if (this.vesk === null || this.buffers === undefined)
      return true;
    const inL = this.buffers[0], inR = this.buffers[1], outL = this.buffers[2], outR = this.buffers[3];
    const source = this.source;
    for (let i = 0; i < frames; ++i) {
      let l = 0, r = 0;
      if (this.playing && source !== null && this.position < source.left.length) {
        l = source.left[this.position];
        r = source.mono ? 0 : source.right[this.position];
        ++this.position;
        if (this.position >= source.left.length)
          this.position = 0;
      }
      inL[i] = l;
      inR[i] = r;
    }
    this.vesk._veskRun(frames);
    const left = out[0], right = out.length > 1 ? out[1] : out[0];
    for (let i = 0; i < frames; ++i) {
      left[i] = this.dry ? inL[i] : outL[i];
      right[i] = this.dry ? (source !== null && source.mono ? inL[i] : inR[i]) : outR[i];
    }
    // A message only when the life changes: a quantum that changes nothing
    // allocates nothing.
    const life = this.vesk._veskLife();
    if (life !== this.reported) {
      this.reported = life;
      this.port.postMessage({type: "life", life: life});
    }
    return true;
  }
}

registerProcessor("vesk-reverb", VeskProcessor);
