// The plug-in's audio thread: one instance of the module per processor, in
// a WebAssembly memory of its own, run through the web edition as the page's
// worklet runs it: blocks of 64, calls of at most 64. An automation event
// takes effect at the start of the call that begins at its frame: the
// quantum is split there and each part handed to the driver as calls of its
// own. The build puts the engine script (VeskWeb), wav.js and render.js
// before this file and sets VESK_WAM_ID, the plug-in's identifier, which is
// also the processor's name. Once running, a quantum allocates nothing.
"use strict";

const QUANTUM = 128;

// The parameters: the pins a host may set, by their symbols, in volts or as
// an item; "use_sleep_mode" as a boolean, 1 for Yes. Each with its info for
// the host and the pin it sets.
function parametersOf(pins) {
  const controls = ["gate", "size", "width", "damp", "mix"].map((symbol) => {
    const pin = pins[symbol];
    return {info: {id: symbol, label: pin.name, type: "float", defaultValue: pin.initial, minValue: pin.low,
                   maxValue: pin.high, units: "V"}, pin: pin.number};
  });
  const mode = pins.mode, sleep = pins.use_sleep_mode;
  const toggle = pins.settings.filter((setting) => setting.pin === sleep)[0];
  return controls.concat([
    {info: {id: "mode", label: mode.name, type: "choice", defaultValue: mode.initial, minValue: 0,
            maxValue: mode.items.length - 1, choices: mode.items}, pin: mode.number},
    {info: {id: "use_sleep_mode", label: sleep.name, type: "boolean",
            defaultValue: toggle.initial, minValue: 0, maxValue: 1},
     pin: sleep.number, items: toggle.items},
  ]);
}

class VeskWamProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const given = options.processorOptions;
    this.groupId = given.groupId;
    this.moduleId = given.moduleId;
    this.instanceId = given.instanceId;
    this.vesk = null;
    this.buffers = null; // the instance's four signal buffers as words, once it is open
    this.running = true;
    // Automation not yet applied, in frame order; `next` is the first.
    this.pending = [];
    this.next = 0;
    this.port.onmessage = (event) => this.hear(event.data);
    // In the host's group, for other plug-ins' events, when the host made
    // one (the WAM environment throws for a group it does not know).
    this.env = null;
    const env = globalThis.webAudioModules;
    if (env !== undefined) {
      try {
        env.addWam(this);
        this.env = env;
      } catch (unknownGroup) {
        // Outside any group: it hears its own node's events alone.
      }
    }
    VeskWeb().then((vesk) => {
      const pins = VeskRender.pinsOf(vesk);
      this.block = pins.host.shortBlock;
      try {
        VeskRender.open(vesk, sampleRate, this.block, this.block, false);
      } catch (refusal) {
        this.port.postMessage({type: "error", text: refusal.message});
        this.destroy();
        return;
      }
      this.vesk = vesk;
      this.parameters = parametersOf(pins);
      // By id in a Map: ids come from hosts, and a plain object would
      // answer "constructor" or "__proto__" with what it inherits.
      this.byId = new Map();
      this.values = {};
      for (const parameter of this.parameters) {
        this.byId.set(parameter.info.id, parameter);
        this.set(parameter, parameter.info.defaultValue);
      }
      this.buffers = VeskRender.buffers(vesk, pins).map((at) => vesk.HEAPU32.subarray(at, at + this.block));
      this.views = this.buffers.map(() => ({of: null, words: null}));
      this.port.postMessage({type: "ready", parameters: this.parameters.map((parameter) => parameter.info)});
    }, (error) => {
      // The host hears why createInstance failed instead of waiting.
      this.port.postMessage({type: "error", text: "cannot start Vesk-Reverb's engine: " + error});
      this.destroy();
    });
  }

  // A value held to the parameter's range and steps; null for no number.
  static valid(info, value) {
    if (typeof value !== "number" || Number.isNaN(value))
      return null;
    const held = Math.min(info.maxValue, Math.max(info.minValue, value));
    return info.type === "float" ? Math.fround(held) : Math.round(held);
  }

  set(parameter, value) {
    const info = parameter.info, held = VeskWamProcessor.valid(info, value);
    if (held === null)
      return;
    this.values[info.id] = held;
    if (info.type === "float")
      this.vesk._veskSetControl(parameter.pin, held);
    else
      this.vesk._veskSetList(parameter.pin, info.type === "boolean" ? parameter.items[held] : held);
  }

  // A host's {id, value, normalized}; anything else, or an id or value it
  // cannot use, changes nothing (and throws nothing: this runs in process()).
  setFrom(data) {
    if (data === null || typeof data !== "object" || typeof data.value !== "number")
      return;
    const parameter = this.byId.get(data.id);
    if (parameter === undefined)
      return;
    const info = parameter.info;
    this.set(parameter, data.normalized ? info.minValue + data.value * (info.maxValue - info.minValue) : data.value);
  }

  hear(message) {
    let answer;
    switch (message.type) {
    case "values":
      answer = Object.assign({}, this.values);
      break;
    case "set":
      for (const data of message.values)
        this.setFrom(data);
      answer = Object.assign({}, this.values);
      break;
    case "events":
      this.scheduleEvents(...message.events);
      answer = true;
      break;
    case "clear":
      this.clearEvents();
      answer = true;
      break;
    case "connect":
      if (this.env !== null)
        this.env.connectEvents(this.groupId, this.instanceId, message.toId, message.output);
      break;
    case "disconnect":
      if (this.env !== null)
        this.env.disconnectEvents(this.groupId, this.instanceId, message.toId, message.output);
      break;
    case "destroy":
      this.destroy();
      answer = true;
      break;
    default:
      return;
    }
    // Requests that wait for their answer carry a number.
    if (message.id > 0)
      this.port.postMessage({type: "answer", id: message.id, answer: answer});
  }

  getCompensationDelay() {
    return 0;
  }

  // Automation is kept in frame order; a transport (or anything else) has
  // nothing to say to this module. An event without a time, or whose time
  // is not a finite number, takes effect at the start of the next quantum.
  scheduleEvents(...events) {
    let added = false;
    for (const event of events) {
      if (event === null || typeof event !== "object" || event.type !== "wam-automation" ||
          event.data === null || typeof event.data !== "object")
        continue;
      const frame = Number.isFinite(event.time) ? Math.round(event.time * sampleRate) : -Infinity;
      this.pending.push({frame: frame, data: event.data});
      added = true;
    }
    if (added) {
      this.pending.splice(0, this.next);
      this.next = 0;
      // Stable: events of one frame keep the order they came in.
      this.pending.sort((a, b) => a.frame - b.frame);
    }
  }

  emitEvents(...events) {
    if (this.env !== null)
      this.env.emitEvents(this, ...events);
  }

  clearEvents() {
    this.pending.length = 0;
    this.next = 0;
  }

  destroy() {
    this.running = false;
    if (this.env !== null)
      this.env.removeWam(this);
    this.env = null;
  }

  // A channel of the browser's as 32-bit words, so that every sample (a
  // NaN's payload too) moves unchanged; made again only when the browser
  // hands another array.
  wordsOf(slot, channel) {
    const view = this.views[slot];
    if (view.of !== channel) {
      view.of = channel;
      view.words = new Uint32Array(channel.buffer, channel.byteOffset, channel.length);
    }
    return view.words;
  }

  // Runs `count` frames (at most a block) from `at` of the quantum, word by
  // word: a subarray would make an object on every call. The node's input
  // is two channels, or none while nothing is connected.
  call(input, output, at, count) {
    const inL = this.buffers[0], inR = this.buffers[1], outL = this.buffers[2], outR = this.buffers[3];
    if (input.length > 1) {
      const left = this.wordsOf(0, input[0]), right = this.wordsOf(1, input[1]);
      for (let i = 0; i < count; ++i) {
        inL[i] = left[at + i];
        inR[i] = right[at + i];
      }
    } else {
      inL.fill(0, 0, count);
      inR.fill(0, 0, count);
    }
    this.vesk._veskRun(count);
    const left = this.wordsOf(2, output[0]), right = this.wordsOf(3, output[1]);
    for (let i = 0; i < count; ++i) {
      left[at + i] = outL[i];
      right[at + i] = outR[i];
    }
  }

  process(inputs, outputs) {
    if (!this.running)
      return false;
    if (this.buffers === null)
      return true;
    const input = inputs[0], output = outputs[0], start = currentFrame, pending = this.pending;
    let at = 0;
    while (at < QUANTUM) {
      while (this.next < pending.length && pending[this.next].frame <= start + at)
        this.setFrom(pending[this.next++].data);
      const end = this.next < pending.length && pending[this.next].frame < start + QUANTUM ?
        pending[this.next].frame - start : QUANTUM;
      for (; at < end; at += Math.min(this.block, end - at))
        this.call(input, output, at, Math.min(this.block, end - at));
    }
    if (this.next === pending.length && this.next > 0) {
      pending.length = 0;
      this.next = 0;
    }
    return true;
  }
}

// Once per context, however many times a host adds this release's script.
const registered = globalThis.veskWamRegistered || (globalThis.veskWamRegistered = new Set());
if (!registered.has(VESK_WAM_ID)) {
  registered.add(VESK_WAM_ID);
  registerProcessor(VESK_WAM_ID, VeskWamProcessor);
}
