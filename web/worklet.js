// The live instance, on the audio thread: one instance of the module per
// processor, fed from the source the page sent, run in blocks of 64 (two
// calls per quantum of 128) as the LV2 edition runs it, so that a Gated
// release lasts 64 calls of 64 samples rather than 128 of 128. The page has put
// VeskWeb (the engine script it chose), VeskWav and VeskRender before this
// file. Once playing, a quantum allocates nothing: samples move as 32-bit
// words through the instance's own buffers, a new source arrives as buffers
// transferred to this thread, and the instance is made anew only when the
// source's channels change what the module is told. The messages that
// report a change of life and the end of a source that does not loop are
// the one thing that allocates, and only then.
//
// Messages in: "settings" {settings}, "source" {left, right, mono},
// "play" {playing, loop} (playing from the source's start, or stopping),
// "loop" {loop} (what the source's end does, whether playing or not),
// "dry" {dry}. Out: "ready", "life" {life}, "ended", "error" {text}.
"use strict";

const QUANTUM = 128;

class VeskProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.vesk = null;
    this.words = null;     // the instance's four signal buffers, as words
    this.source = null;    // {left, right: Uint32Array, mono}
    this.openedMono = null;
    this.position = 0;
    this.playing = false;
    this.loop = true;      // a source plays over and over until stopped
    this.dry = false;
    this.settings = null;
    this.reported = -1;
    this.ended = false;    // the source has ended without a loop, not yet told
    this.port.onmessage = (event) => this.hear(event.data);
    VeskWeb().then((vesk) => {
      this.vesk = vesk;
      this.pins = VeskRender.pinsOf(vesk);
      this.block = this.pins.host.shortBlock;
      this.open();
    }).catch((error) => {
      this.port.postMessage({type: "error", text: "the audio thread could not start the engine: " + error.message});
    });
  }

  // Makes the instance when it has what it needs and its input's channels
  // differ from those it was made for.
  open() {
    if (this.vesk === null || this.settings === null || this.source === null)
      return;
    if (this.openedMono === this.source.mono)
      return;
    try {
      VeskRender.open(this.vesk, sampleRate, this.block, this.block, this.source.mono);
    } catch (refusal) {
      this.port.postMessage({type: "error", text: refusal.message});
      this.words = null;
      return;
    }
    this.openedMono = this.source.mono;
    const heap = this.vesk.HEAPU32;
    this.words = VeskRender.buffers(this.vesk, this.pins).map((at) => heap.subarray(at, at + this.block));
    this.applySettings();
    this.port.postMessage({type: "ready"});
  }

  applySettings() {
    if (this.words === null)
      return;
    try {
      VeskRender.applySettings(this.vesk, this.pins, this.settings, this.settings.gateVolts);
    } catch (refusal) {
      this.port.postMessage({type: "error", text: refusal.message});
    }
  }

  hear(message) {
    switch (message.type) {
    case "settings":
      this.settings = message.settings;
      if (this.words === null)
        this.open();
      else
        this.applySettings();
      break;
    case "source":
      this.source = {left: new Uint32Array(message.left), right: new Uint32Array(message.right),
                     mono: message.mono};
      this.position = 0;
      this.open();
      break;
    case "play":
      this.playing = message.playing;
      this.loop = message.loop;
      this.position = message.playing ? 0 : this.position;
      break;
    case "loop":
      this.loop = message.loop;
      break;
    case "dry":
      this.dry = message.dry;
      break;
    }
  }

  // Word by word, in loops: a subarray or a destructuring would make
  // objects on every quantum.
  process(inputs, outputs) {
    const out = outputs[0];
    if (this.words === null)
      return true;
    const inL = this.words[0], inR = this.words[1], outL = this.words[2], outR = this.words[3];
    const source = this.source, left = source.left, right = source.mono ? source.left : source.right;
    // The output's channels as words: what the instance computed, or the
    // input itself when dry. Their views are made again only when the
    // browser hands other arrays.
    if (this.outputs === undefined || this.outputs.source !== out[0] || this.outputs.second !== out[1]) {
      const view = (channel) => new Uint32Array(channel.buffer, channel.byteOffset, channel.length);
      this.outputs = {source: out[0], second: out[1], left: view(out[0]), right: out.length > 1 ? view(out[1]) : null};
    }
    const dryRight = source.mono ? inL : inR, block = this.block;
    for (let start = 0; start < QUANTUM; start += block) {
      for (let i = 0; i < block; ++i) {
        if (this.playing && this.position < left.length) {
          inL[i] = left[this.position];
          inR[i] = source.mono ? 0 : right[this.position];
          if (++this.position >= left.length) {
            this.position = 0;
            this.playing = this.loop;
            this.ended = !this.loop;
          }
        } else {
          inL[i] = 0;
          inR[i] = 0;
        }
      }
      this.vesk._veskRun(block);
      for (let i = 0; i < block; ++i) {
        this.outputs.left[start + i] = this.dry ? inL[i] : outL[i];
        if (this.outputs.right !== null)
          this.outputs.right[start + i] = this.dry ? dryRight[i] : outR[i];
      }
    }
    // A message only when the life changes: a quantum that changes nothing
    // allocates nothing.
    const life = this.vesk._veskLife();
    if (life !== this.reported) {
      this.reported = life;
      this.port.postMessage({type: "life", life: life});
    }
    if (this.ended) {
      this.ended = false;
      this.port.postMessage({type: "ended"});
    }
    return true;
  }
}

registerProcessor("vesk-reverb", VeskProcessor);
