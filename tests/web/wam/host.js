// A WAM host for the plug-in's tests, on an origin of its own: it loads the
// plug-in from the address in its own (?plugin=URL) through the SDK's host
// functions, renders through it in OfflineAudioContexts, and holds what it
// renders to the offline render every host of ours runs (VeskRender, with
// the engine script beside this page), word by word.
import {addFunctionModule, initializeWamHost} from "./sdk/index.js";

const PLUGIN = new URLSearchParams(location.search).get("plugin");
const QUANTUM = 128;
const words = (floats) => new Uint32Array(floats.buffer, floats.byteOffset, floats.length);
let vesk = null, pins = null;

// A seeded generator, so that every browser renders the same material.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6D2B79F5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Stereo material: bursts of noise and tones of random pitch and length,
// with silences between, as 32-bit floats.
function material(frames, rate, seed) {
  const next = random(seed), left = new Float32Array(frames), right = new Float32Array(frames);
  for (let at = 0; at < frames;) {
    const length = Math.floor(rate * (0.02 + 0.2 * next())), kind = next(), level = 0.1 + 0.8 * next();
    const pitch = 80 + 2000 * next(), silent = next() < 0.3;
    for (let i = 0; i < length && at < frames; ++i, ++at) {
      if (silent)
        continue;
      const fade = Math.min(1, i / 64, (length - i) / 64);
      left[at] = kind < 0.5 ? level * fade * (2 * next() - 1) : level * fade * Math.sin(2 * Math.PI * pitch * i / rate);
      right[at] = kind < 0.5 ? level * fade * (2 * next() - 1) : left[at] * 0.5;
    }
  }
  return {left: left, right: right, mono: false, rate: rate};
}

async function plugin(url = PLUGIN) {
  return (await import(url)).default;
}

// Renders `input` through one instance per plan in a fresh
// OfflineAudioContext, each made from its plan's initial state (if any),
// then given its parameter values and its events: [[left, right]] per plan,
// as words; a plan's `fromGroup` events come from another plug-in of the
// group. `url` chooses the plug-in.
async function renderThrough(input, plans, url = PLUGIN) {
  const context = new OfflineAudioContext({numberOfChannels: 2 * plans.length, length: input.left.length,
                                           sampleRate: input.rate});
  const [groupId, groupKey] = await initializeWamHost(context);
  const Wam = await plugin(url);
  const buffer = context.createBuffer(2, input.left.length, input.rate);
  buffer.copyToChannel(input.left, 0);
  buffer.copyToChannel(input.right, 1);
  const source = new AudioBufferSourceNode(context, {buffer: buffer});
  const merger = context.createChannelMerger(2 * plans.length);
  const instances = [];
  for (const [index, plan] of plans.entries()) {
    const wam = await Wam.createInstance(groupId, context, plan.state);
    if (plan.values !== undefined)
      await wam.audioNode.setParameterValues(plan.values);
    // In two batches, the second merged into what the first left.
    if (plan.events !== undefined) {
      const half = Math.floor(plan.events.length / 2);
      wam.audioNode.scheduleEvents(...plan.events.slice(0, half));
      wam.audioNode.scheduleEvents(...plan.events.slice(half));
    }
    // Events from another plug-in of the host's group, on the audio
    // thread, through the WAM environment's event graph.
    if (plan.fromGroup !== undefined)
      await addFunctionModule(context.audioWorklet, emitThroughGroup, groupId, groupKey, wam.instanceId, plan.fromGroup);
    // Answered after the events have arrived.
    await wam.audioNode.getParameterValues();
    const splitter = context.createChannelSplitter(2);
    source.connect(wam.audioNode);
    wam.audioNode.connect(splitter);
    splitter.connect(merger, 0, 2 * index);
    splitter.connect(merger, 1, 2 * index + 1);
    instances.push(wam);
  }
  merger.connect(context.destination);
  source.start(0);
  const rendered = await context.startRendering();
  return {instances: instances, outputs: plans.map((plan, index) =>
    [0, 1].map((c) => Array.from(words(rendered.getChannelData(2 * index + c)))))};
}

// Runs in the audio thread's scope: a sender joins the group, connects its
// events to the plug-in's processor and emits `events` to it.
function emitThroughGroup(groupId, groupKey, toId, events) {
  const env = globalThis.webAudioModules, group = env.getGroup(groupId, groupKey);
  const sender = {groupId: groupId, moduleId: "test-sender", instanceId: "test-sender-" + toId};
  group.addWam(sender);
  env.connectEvents(groupId, sender.instanceId, toId);
  env.emitEvents(sender, ...events);
}

// The offline render of `input` with a Gate schedule ([{frame, volts}]) and
// settings in the page's words, at blocks and calls of 64 and no tail.
function offlineRender(input, values, gate) {
  const settings = VeskRender.defaults(pins);
  for (const symbol of ["size", "width", "damp", "mix", "mode"])
    if (symbol in values)
      settings[symbol] = values[symbol];
  if ("use_sleep_mode" in values)
    settings.sleep = values.use_sleep_mode === 1;
  Object.assign(settings, {block: pins.host.shortBlock, call: pins.host.shortBlock, rate: input.rate, tail: 0,
                           gate: gate.map((point) => point.frame / input.rate + ":" + point.volts).join(",")});
  const output = VeskRender.render(vesk, pins, input, settings, false);
  return [Array.from(words(output.left)), Array.from(words(output.right))];
}

// The driver's run of the edition's live instance over `input`, its calls
// those of a WAM processor: each quantum split at the frames of the
// events in it, each part in calls of at most 64 from its start, an event
// set at the start of the call that begins at its frame.
function driverRender(input, values, events) {
  const block = pins.host.shortBlock, frames = input.left.length;
  VeskRender.open(vesk, input.rate, block, block, false);
  const at = VeskRender.buffers(vesk, pins);
  const set = (id, value) => {
    if (id === "mode")
      vesk._veskSetList(pins.mode.number, value);
    else if (id === "use_sleep_mode")
      vesk._veskSetList(pins.use_sleep_mode.number, pins.use_sleep_mode.items.indexOf(value ? "Yes" : "No"));
    else
      vesk._veskSetControl(pins[id].number, value);
  };
  for (const id of Object.keys(values))
    set(id, values[id]);
  const due = events.filter((event) => event.type === "wam-automation")
    .map((event) => ({frame: Math.round(event.time * input.rate), data: event.data}))
    .sort((a, b) => a.frame - b.frame);
  const output = [new Uint32Array(frames), new Uint32Array(frames)];
  const inputs = [words(input.left), words(input.right)];
  let next = 0;
  for (let start = 0; start < frames;) {
    while (next < due.length && due[next].frame <= start)
      set(due[next].data.id, due[next].data.value), ++next;
    const quantumEnd = (Math.floor(start / QUANTUM) + 1) * QUANTUM;
    const splitAt = next < due.length && due[next].frame < quantumEnd ? due[next].frame : quantumEnd;
    const count = Math.min(block, splitAt - start, frames - start);
    const heap = vesk.HEAPU32;
    for (const c of [0, 1])
      heap.set(inputs[c].subarray(start, start + count), at[c]);
    vesk._veskRun(count);
    for (const c of [0, 1])
      output[c].set(heap.subarray(at[2 + c], at[2 + c] + count), start);
    start += count;
  }
  return [Array.from(output[0]), Array.from(output[1])];
}

// The plain driver's run of the edition's live instance over `input` in
// calls of 64 from frame 0, knowing nothing of quanta: a call that holds
// the frame of a change ({frame, id, value}) is cut in two there, and the
// change set before the second part.
function cutRun(input, values, changes) {
  const block = pins.host.shortBlock, frames = input.left.length;
  VeskRender.open(vesk, input.rate, block, block, false);
  const at = VeskRender.buffers(vesk, pins);
  const set = (id, value) => id === "mode" ? vesk._veskSetList(pins.mode.number, value)
    : vesk._veskSetControl(pins[id].number, value);
  for (const id of Object.keys(values))
    set(id, values[id]);
  const output = [new Uint32Array(frames), new Uint32Array(frames)];
  const inputs = [words(input.left), words(input.right)];
  const run = (start, end) => {
    const heap = vesk.HEAPU32;
    for (const c of [0, 1])
      heap.set(inputs[c].subarray(start, end), at[c]);
    vesk._veskRun(end - start);
    for (const c of [0, 1])
      output[c].set(heap.subarray(at[2 + c], at[2 + c] + end - start), start);
  };
  for (let start = 0; start < frames; start += block) {
    let from = start;
    for (const change of changes.filter((c) => c.frame >= start && c.frame < start + block)) {
      if (change.frame > from)
        run(from, change.frame);
      set(change.id, change.value);
      from = change.frame;
    }
    run(from, Math.min(start + block, frames));
  }
  return [Array.from(output[0]), Array.from(output[1])];
}

// The first frame of each channel where `played` differs from `expected`,
// or -1.
function firstDifference(played, expected) {
  return [0, 1].map((c) => played[c].findIndex((word, i) => word !== expected[c][i]));
}

// Records, on the audio thread, every WAM that joins any group of the
// context from now on.
function recordJoining(context) {
  return addFunctionModule(context.audioWorklet, () => {
    const env = globalThis.webAudioModules, add = env.addWam.bind(env);
    globalThis.veskJoined = [];
    env.addWam = (wam) => {
      globalThis.veskJoined.push(wam);
      add(wam);
    };
  });
}

// For each WAM recorded since recordJoining whose id starts with `prefix`:
// [whether it is in its group, what its process() answers now].
let probes = 0;
async function joined(context, groupId, groupKey, prefix) {
  const name = "vesk-test-probe-" + ++probes;
  await addFunctionModule(context.audioWorklet, (name, groupId, groupKey, prefix) => {
    registerProcessor(name, class extends AudioWorkletProcessor {
      constructor() {
        super();
        const group = globalThis.webAudioModules.getGroup(groupId, groupKey);
        this.port.postMessage(globalThis.veskJoined.filter((wam) => wam.instanceId.startsWith(prefix)).map((wam) =>
          [group.processors.has(wam.instanceId),
           wam.process([[]], [[new Float32Array(128), new Float32Array(128)]], {})]));
      }
      process() {
        return false;
      }
    });
  }, name, groupId, groupKey, prefix);
  const probe = new AudioWorkletNode(context, name);
  return new Promise((resolve) => { probe.port.onmessage = (event) => resolve(event.data); });
}

window.wamHost = {plugin, material, renderThrough, offlineRender, driverRender, cutRun, firstDifference,
                  recordJoining, joined, random, initializeWamHost};
VeskWeb().then((module) => {
  vesk = module;
  pins = VeskRender.pinsOf(vesk);
  document.body.dataset.ready = "yes";
});
