// Vesk-Reverb as a Web Audio Modules 2.0 plug-in: the module, its worklet
// and its engine as the web edition builds them, behind the WAM API that web
// hosts load. Everything it loads is found beside this file, wherever it is
// served from: descriptor.json, the processor script with the engine inside
// (the SIMD one where the browser runs WebAssembly SIMD), and gui.js.
const here = import.meta.url;

// A module that uses a SIMD instruction: a browser that validates it runs
// the SIMD engines (the same probe as the page's).
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8,
  0, 65, 0, 253, 15, 253, 98, 11]);

// The format of getState's answer; setState takes this version alone.
export const STATE_FORMAT = "vesk-reverb-wam-state";
export const STATE_VERSION = 1;

let descriptorLoaded = null;
function loadDescriptor() {
  // A failed load is tried again by the next instance.
  descriptorLoaded = descriptorLoaded || fetch(new URL("descriptor.json", here)).then((response) => {
    if (!response.ok)
      throw new Error("cannot load " + response.url + ": " + response.status);
    return response.json();
  }).catch((error) => {
    descriptorLoaded = null;
    throw error;
  });
  return descriptorLoaded;
}

// The processor's script, added once to each context.
const processorAdded = new WeakMap();
function addProcessor(context) {
  if (!processorAdded.has(context)) {
    const simd = typeof WebAssembly === "object" && WebAssembly.validate(SIMD_PROBE);
    processorAdded.set(context, context.audioWorklet.addModule(
      new URL(simd ? "processor-simd.js" : "processor-plain.js", here).href));
  }
  return processorAdded.get(context);
}

let instances = 0;

// A parameter's description, as the API's WamParameterInfo.
export class VeskParameterInfo {
  constructor(described) {
    this.id = described.id;
    this.label = described.label;
    this.type = described.type;
    this.defaultValue = described.defaultValue;
    this.minValue = described.minValue;
    this.maxValue = described.maxValue;
    this.discreteStep = described.type === "float" ? 0 : 1;
    this.exponent = 0;
    this.choices = described.choices || [];
    this.units = described.units || "";
    Object.freeze(this);
  }

  normalize(value) {
    return (value - this.minValue) / (this.maxValue - this.minValue);
  }

  denormalize(valueNorm) {
    return this.minValue + valueNorm * (this.maxValue - this.minValue);
  }

  valueString(value) {
    if (this.type === "choice")
      return this.choices[Math.round(value)] || "";
    if (this.type === "boolean")
      return value >= 0.5 ? "Yes" : "No";
    // Volts as the page shows them: to the hundredth.
    return Number(value.toFixed(2)) + " " + this.units;
  }
}

// The plug-in's node: its audio thread's instance and the requests the WAM
// API sends it, each answered in order.
class VeskWamNode extends AudioWorkletNode {
  constructor(module) {
    const options = {groupId: module.groupId, moduleId: module.moduleId, instanceId: module.instanceId};
    super(module.audioContext, module.moduleId, {numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
      channelCount: 2, channelCountMode: "explicit", channelInterpretation: "speakers",
      processorOptions: options});
    this.module = module;
    Object.assign(this, options);
    this.asked = new Map();
    this.nextQuestion = 0;
    this.ready = new Promise((resolve, reject) => {
      this.port.onmessage = (event) => {
        const message = event.data;
        if (message.type === "ready") {
          // A Map: ids come from hosts, and a plain object would find
          // "constructor" or "toString" among what it inherits.
          this.parameterInfo = new Map();
          for (const described of message.parameters)
            this.parameterInfo.set(described.id, new VeskParameterInfo(described));
          resolve(this);
        } else if (message.type === "error") {
          reject(new Error(message.text));
        } else if (message.type === "answer") {
          this.asked.get(message.id)(message.answer);
          this.asked.delete(message.id);
        }
      };
    });
  }

  ask(type, fields) {
    const id = ++this.nextQuestion;
    return new Promise((resolve) => {
      this.asked.set(id, resolve);
      this.port.postMessage(Object.assign({type: type, id: id}, fields));
    });
  }

  // The ids asked for that are parameters' (all of them for none asked).
  chosen(query) {
    return query.length > 0 ? query.filter((id) => this.parameterInfo.has(id)) : Array.from(this.parameterInfo.keys());
  }

  async getParameterInfo(...query) {
    const infos = {};
    for (const id of this.chosen(query))
      infos[id] = this.parameterInfo.get(id);
    return infos;
  }

  async getParameterValues(normalized = false, ...query) {
    const values = await this.ask("values", {});
    const data = {};
    for (const id of this.chosen(query)) {
      const info = this.parameterInfo.get(id);
      data[id] = {id: id, value: normalized ? info.normalize(values[id]) : values[id], normalized: normalized};
    }
    return data;
  }

  // Sets the values ({id, value, normalized} each) on the audio thread;
  // whoever shows them (the GUI) hears the values that result as a
  // "vesk-values" event.
  async set(values) {
    const now = await this.ask("set", {values: values});
    this.dispatchEvent(new CustomEvent("vesk-values", {detail: now}));
  }

  // Entries that are not a known parameter's {id, value} change nothing.
  async setParameterValues(parameterValues) {
    await this.set(Object.values(parameterValues).filter((data) => data !== null && typeof data === "object" &&
      this.parameterInfo.has(data.id) && typeof data.value === "number").map((data) =>
      ({id: data.id, value: data.value, normalized: !!data.normalized})));
  }

  async getState() {
    const values = await this.ask("values", {});
    return {format: STATE_FORMAT, version: STATE_VERSION, parameters: values};
  }

  // A state restores the whole instance: a parameter it does not give
  // takes its default. One it cannot be (another format or version, a
  // parameter this release does not have, a value that is not a number)
  // is refused whole, and the instance keeps what it had.
  async setState(state) {
    if (state === null || typeof state !== "object" || state.format !== STATE_FORMAT ||
        state.version !== STATE_VERSION || typeof state.parameters !== "object" || state.parameters === null)
      throw new TypeError("not a " + STATE_FORMAT + " of version " + STATE_VERSION);
    const given = state.parameters;
    for (const id of Object.keys(given)) {
      if (!this.parameterInfo.has(id))
        throw new TypeError("a " + STATE_FORMAT + " with no parameter " + JSON.stringify(id));
      if (typeof given[id] !== "number" || Number.isNaN(given[id]))
        throw new TypeError("the " + STATE_FORMAT + "'s " + JSON.stringify(id) + " is not a number");
    }
    await this.set(Array.from(this.parameterInfo.values(), (info) =>
      ({id: info.id, value: Object.hasOwn(given, info.id) ? given[info.id] : info.defaultValue, normalized: false})));
  }

  async getCompensationDelay() {
    return 0;
  }

  scheduleEvents(...events) {
    this.port.postMessage({type: "events", id: 0, events: events});
  }

  clearEvents() {
    this.port.postMessage({type: "clear", id: 0});
  }

  // The event graph lives on the audio thread, with the host's group.
  connectEvents(toId, output) {
    this.port.postMessage({type: "connect", id: 0, toId: toId, output: output});
  }

  disconnectEvents(toId, output) {
    this.port.postMessage({type: "disconnect", id: 0, toId: toId, output: output});
  }

  destroy() {
    this.disconnect();
    this.port.postMessage({type: "destroy", id: 0});
  }
}

export default class VeskReverbWam {
  static get isWebAudioModuleConstructor() {
    return true;
  }

  static createInstance(groupId, audioContext, initialState) {
    return new this(groupId, audioContext).initialize(initialState);
  }

  constructor(groupId, audioContext) {
    this.groupId = groupId;
    this.audioContext = audioContext;
    this.audioNode = undefined;
    this.initialized = false;
    this.descriptor = undefined;
    // Unique among the instances of every page and release: hosts key their
    // plug-ins by it.
    this.instanceNumber = ++instances;
    this.instanceSalt = Math.random().toString(36).slice(2, 10);
  }

  get isWebAudioModule() {
    return true;
  }

  get moduleId() {
    return this.descriptor.identifier;
  }

  get instanceId() {
    return this.moduleId + "/" + this.instanceNumber + "-" + this.instanceSalt;
  }

  get name() {
    return this.descriptor.name;
  }

  get vendor() {
    return this.descriptor.vendor;
  }

  // No initial state (null or undefined) is the defaults. A refused one
  // leaves nothing running: the node is disconnected and its processor
  // ended and out of the host's group before the refusal is told.
  async createAudioNode(initialState) {
    await addProcessor(this.audioContext);
    const node = await new VeskWamNode(this).ready;
    if (initialState !== undefined && initialState !== null) {
      try {
        await node.setState(initialState);
      } catch (refusal) {
        node.disconnect();
        await node.ask("destroy", {});
        throw refusal;
      }
    }
    return node;
  }

  async initialize(state) {
    this.descriptor = await loadDescriptor();
    if (this.audioNode === undefined)
      this.audioNode = await this.createAudioNode(state);
    this.initialized = true;
    return this;
  }

  async createGui() {
    const {createElement} = await import(new URL("gui.js", here).href);
    return createElement(this);
  }

  destroyGui(gui) {
    if (gui === undefined || gui === null)
      return;
    if (gui.fitting !== undefined)
      gui.fitting.disconnect();
    if (gui.unfollow !== undefined)
      gui.unfollow();
    gui.remove();
  }
}
