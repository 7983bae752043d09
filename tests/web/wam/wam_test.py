"""The WAM 2.0 plug-in as web hosts load it, in headless Chromium and in
headless Firefox ESR, every case in both: served by its own serve.py on one
loopback origin, loaded by a host page on another through the WAM SDK's
host functions (initializeWamHost, then createInstance on the module
imported from its URL), rendering in OfflineAudioContexts:
- its descriptor (an identifier of its own that names the release, beside
  another release's folder served and loaded in the same context), its
  parameters against this test's own statement of the pins, and instance
  ids of their own;
- its state: a round trip, values held to their ranges, a state restoring
  the whole instance, and a state of another format or version, with a
  parameter it does not have or a value that is not a number, refused
  whole; an initial state refused leaves no processor running or in the
  group, and none (null) is the defaults;
- requests naming what every object inherits ("constructor", "__proto__")
  are answered, and name no parameter;
- what it renders from generated material is the offline render's (blocks
  and calls of 64), bit for bit, for random settings and Gate automation
  at call boundaries in Freeze and Gated modes;
- automation at random frames, in every order, with transport events among
  it: the render is the driver's run with the same call boundaries, bit
  for bit, and a bypass set at a frame passes the input from that frame on;
  at frames in a quantum's second half, the plain driver's calls of 64
  from frame 0 cut at them, a statement that knows nothing of quanta;
- events the module cannot use (no data, an id that is no parameter's, a
  value that is no number, no event at all) change nothing and stop
  nothing; a time that is not a finite number is the next quantum's start;
- automation that another plug-in of the host's group emits through the
  WAM environment takes effect at its frame as well;
- two instances in one context render what each renders alone;
- an instance rebuilt from another's state on a fresh context renders the
  same bits as the other did from its start;
- its GUI states a natural size, takes it, fills and scales to the box or
  size a host gives, shows volts as the page does, sets the parameter its
  control moves and follows the values the host sets;
- serve.py answers a preflight, by hand and from the host page's origin.
- material scaled down to where the arithmetic meets subnormal numbers
  renders as the offline render does in Chromium, and bypasses unchanged in
  both.
Where the browser's audio thread flushes subnormal numbers (Firefox),
material far down differs: the counts are printed. Material at ordinary
levels renders the same bits in both browsers.
Skipped (exit 77) without the web build or the WAM packages.

Usage: wam_test.py SOURCE_DIR WEB_BUILD_DIR
"""
import ctypes
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from browser import BROWSERS  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SDK = os.path.join(HERE, "node_modules", "@webaudiomodules", "sdk", "dist", "index.js")
ROOT = WEB = VERSION = None
SIDE = "0.0.0-side"  # a second release's folder, served beside this one
RATE = 44100

# This test's own statement of the parameters: the pins' names, ranges and
# defaults in volts.
PARAMETERS = {
    "gate": ("Gate", "float", 0, 10, 0, []),
    "size": ("Size", "float", 0.1, 9.8, 5, []),
    "width": ("Width", "float", 0.1, 9.8, 5, []),
    "damp": ("Damp", "float", 0.1, 10, 5, []),
    "mix": ("Mix", "float", -5, 5, 0, []),
    "mode": ("Mode", "choice", 0, 2, 0, ["Normal", "Freeze", "Gated"]),
    "use_sleep_mode": ("Use Sleep Mode?", "boolean", 0, 1, 1, []),
}


def ends_with_test():
    """In the server, before it starts: end when the test ends, however it
    ends (a timeout kills it), so that no server outlives it holding the
    test runner's output open."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def serve(folder):
    """serve.py on a free loopback port, and its address."""
    process = subprocess.Popen([sys.executable, os.path.join(folder, "serve.py"), "--port", "0"],
                               stdout=subprocess.PIPE, start_new_session=True, preexec_fn=ends_with_test)
    line = process.stdout.readline().decode()
    found = re.search(r"(http://127\.0\.0\.1:\d+/)", line)
    if found is None:
        stop(process)
        raise RuntimeError("serve.py said: " + line)
    return process, found.group(1)


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    process.stdout.close()


class Served:
    """The plug-in's folder with a second release beside it, and the host
    page, each on an origin of its own, for as long as the test runs."""

    def __init__(self, work):
        plugins, host = os.path.join(work, "plugins"), os.path.join(work, "host")
        shutil.copytree(os.path.join(WEB, "web", "vesk-reverb-wam"), plugins)
        side = os.path.join(plugins, SIDE)
        shutil.copytree(os.path.join(plugins, VERSION), side)
        for name in os.listdir(side):
            path = os.path.join(side, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace("vesk-reverb-wam-" + VERSION, "vesk-reverb-wam-" + SIDE)
                        .replace('"version": "%s"' % VERSION, '"version": "%s"' % SIDE))
        os.makedirs(os.path.join(host, "sdk"))
        shutil.copy(SDK, os.path.join(host, "sdk", "index.js"))
        shutil.copy(os.path.join(WEB, "web", "vesk-web-simd.js"), os.path.join(host, "engine.js"))
        for name in ("wav.js", "render.js"):
            shutil.copy(os.path.join(ROOT, "web", name), host)
        for name in ("host.html", "host.js"):
            shutil.copy(os.path.join(HERE, name), host)
        shutil.copy(os.path.join(plugins, "serve.py"), host)
        self.servers = []
        try:
            self.servers.append(serve(plugins))
            self.servers.append(serve(host))
        except Exception:
            self.close()
            raise
        self.plugin = self.servers[0][1] + VERSION + "/index.js"
        self.side = self.servers[0][1] + SIDE + "/index.js"
        self.host = self.servers[1][1] + "host.html?plugin=" + self.plugin

    def close(self):
        for process, _ in self.servers:
            stop(process)


class Wam:
    """The cases, run in one browser by each subclass."""
    BROWSER = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        try:
            cls.served = Served(cls.work.name)
            cls.browser = cls.BROWSER(os.path.join(cls.work.name, "profile"))
        except Exception:
            if hasattr(cls, "served"):
                cls.served.close()
            cls.work.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.served.close()
        cls.work.cleanup()

    def setUp(self):
        self.browser.open("about:blank")
        self.browser.wait_for("location.href === 'about:blank'")
        self.browser.open(self.served.host)
        self.browser.wait_for("document.body !== null && document.body.dataset.ready === 'yes'")

    def run_js(self, body):
        """The value of an async function's body in the host page."""
        return self.browser.evaluate("(async () => { const h = wamHost; %s })()" % body)

    def same_bits(self, played, expected, what):
        self.assertEqual(self.run_js("return h.firstDifference(%s, %s);" % (played, expected)), [-1, -1], what)

    def test_descriptor_parameters_and_ids(self):
        found = self.run_js("""
            const context = new OfflineAudioContext({numberOfChannels: 2, length: 128, sampleRate: %d});
            const [group] = await h.initializeWamHost(context);
            const Wam = await h.plugin(), Side = await h.plugin(%s);
            const [a, b, side] = await Promise.all([Wam.createInstance(group, context),
                Wam.createInstance(group, context), Side.createInstance(group, context)]);
            const infos = await a.audioNode.getParameterInfo();
            const values = await a.audioNode.getParameterValues();
            return {constructor: Wam.isWebAudioModuleConstructor, wam: a.isWebAudioModule,
                    descriptor: a.descriptor, side: side.moduleId, sideWorks: (await side.audioNode.getState()).format,
                    ids: [a.instanceId, b.instanceId, side.instanceId], nodeIds: [a.audioNode.instanceId,
                    a.audioNode.moduleId, a.audioNode.groupId], group: group,
                    delay: await a.audioNode.getCompensationDelay(),
                    infos: Object.values(infos).map((i) => [i.id, i.label, i.type, i.minValue, i.maxValue,
                                                            i.defaultValue, i.choices]),
                    values: Object.fromEntries(Object.values(values).map((v) => [v.id, v.value])),
                    shown: [infos.mode.valueString(2), infos.use_sleep_mode.valueString(0), infos.mix.valueString(-5)],
                    normal: [infos.size.normalize(infos.size.denormalize(0.25)), infos.gate.normalize(5)]};
        """ % (RATE, json.dumps(self.served.side)))
        self.assertTrue(found["constructor"] and found["wam"])
        descriptor = found["descriptor"]
        self.assertEqual(descriptor["identifier"], "vesk-reverb-wam-" + VERSION)
        self.assertNotEqual(descriptor["identifier"], "com.webaudiomodule.default")
        self.assertEqual((descriptor["name"], descriptor["version"], descriptor["apiVersion"]),
                         ("Vesk-Reverb", VERSION, "2.0.0"))
        self.assertTrue(descriptor["hasAudioInput"] and descriptor["hasAudioOutput"] and
                        descriptor["hasAutomationInput"])
        self.assertFalse(descriptor["hasMidiInput"] or descriptor["isInstrument"])
        self.assertEqual(found["side"], "vesk-reverb-wam-" + SIDE)
        self.assertEqual(found["sideWorks"], "vesk-reverb-wam-state")
        self.assertEqual(len(set(found["ids"])), 3, found["ids"])
        self.assertEqual(found["nodeIds"], [found["ids"][0], descriptor["identifier"], found["group"]])
        self.assertEqual(found["delay"], 0)
        stated = {id_: (label, kind, low, high, initial, choices)
                  for id_, label, kind, low, high, initial, choices in found["infos"]}
        self.assertEqual(set(stated), set(PARAMETERS))
        for id_, (label, kind, low, high, initial, choices) in PARAMETERS.items():
            with self.subTest(parameter=id_):
                got = stated[id_]
                self.assertEqual(got[:2] + (got[5],), (label, kind, choices))
                for value, expected in zip(got[2:5], (low, high, initial)):
                    self.assertAlmostEqual(value, expected, places=6)
                self.assertAlmostEqual(found["values"][id_], initial, places=6)
        self.assertEqual(found["shown"], ["Gated", "No", "-5 V"])
        self.assertAlmostEqual(found["normal"][0], 0.25)
        self.assertAlmostEqual(found["normal"][1], 0.5)

    def test_state_round_trip_ranges_and_refusals(self):
        found = self.run_js("""
            const context = new OfflineAudioContext({numberOfChannels: 2, length: 128, sampleRate: %d});
            const [group] = await h.initializeWamHost(context);
            const Wam = await h.plugin();
            const first = await Wam.createInstance(group, context);
            const state = await first.audioNode.getState();
            const wanted = {format: state.format, version: state.version,
                            parameters: {size: 7.5, width: 2, damp: 9, mix: -2.5, gate: 3, mode: 1, use_sleep_mode: 0}};
            const made = await Wam.createInstance(group, context, wanted);
            const again = await made.audioNode.getState();
            await made.audioNode.setState({format: state.format, version: state.version,
                                           parameters: {size: 50, mix: -9, mode: 7.2}});
            const held = await made.audioNode.getState();
            await made.audioNode.setState({format: state.format, version: state.version, parameters: {}});
            const emptied = await made.audioNode.getState();
            await made.audioNode.setState(held);
            // A value that is not a number, or a name this release does not
            // have, refuses the whole state.
            const wrong = [];
            for (const [id, value] of [["use_sleep_mode", false], ["size", "7"], ["mode", "Gated"], ["width", "wide"],
                                       ["gate", null], ["damp", NaN], ["mix", [1]], ["volume", 3]]) {
              try {
                await made.audioNode.setState({format: state.format, version: state.version,
                                               parameters: {size: 1, [id]: value}});
                wrong.push([id, "taken"]);
              } catch (error) {
                wrong.push([id, error.name, error.message.includes(JSON.stringify(id))]);
              }
            }
            const unchanged = await made.audioNode.getState();
            await made.audioNode.setParameterValues({damp: {id: "damp", value: 0.5, normalized: true}});
            const normalized = (await made.audioNode.getParameterValues(false, "damp")).damp.value;
            const refusals = [];
            for (const bad of [null, "size=5", {format: state.format, version: state.version + 1, parameters: {}},
                               {format: "other", version: state.version, parameters: {}}]) {
              try { await made.audioNode.setState(bad); refusals.push("taken"); }
              catch (error) { refusals.push(error.name); }
            }
            return {state, wanted, again, held, emptied, wrong, unchanged, normalized, refusals,
                    after: await made.audioNode.getState()};
        """ % RATE)
        self.assertEqual((found["state"]["format"], found["state"]["version"]), ("vesk-reverb-wam-state", 1))
        self.assertNotIn("about", json.dumps(found["state"]).lower())
        self.assertEqual(found["again"], found["wanted"])
        held = found["held"]["parameters"]
        self.assertAlmostEqual(held["size"], 9.8, places=6)
        # A state restores the whole instance: what it does not give takes
        # its default.
        self.assertEqual((held["mix"], held["mode"], held["width"], held["gate"]), (-5, 2, 5, 0))
        self.assertEqual(found["emptied"], found["state"])
        self.assertEqual(found["wrong"], [[id_, "TypeError", True] for id_ in
                                          ("use_sleep_mode", "size", "mode", "width", "gate", "damp", "mix", "volume")])
        self.assertEqual(found["unchanged"], found["held"])
        self.assertAlmostEqual(found["normalized"], 5.05, places=5)
        self.assertEqual(found["refusals"], ["TypeError"] * 4)
        self.assertEqual(found["after"]["parameters"]["mode"], 2)

    def test_renders_the_offline_render_with_gate_automation_at_call_boundaries(self):
        # Random settings; the Gate moved at frames that start calls of 64.
        for seed in range(1, 5):
            with self.subTest(seed=seed):
                self.run_js("""
                    const next = h.random(%d), input = h.material(%d, %d, %d);
                    const values = {size: 0.1 + 9.7 * next(), width: 0.1 + 9.7 * next(), damp: 0.1 + 9.9 * next(),
                                    mix: -4.9 + 9.9 * next(), mode: 1 + %d %% 2, use_sleep_mode: %d %% 2};
                    for (const id of ["size", "width", "damp", "mix"])
                      values[id] = Math.fround(values[id]);
                    const gate = [];
                    for (let frame = 0; frame < input.left.length; frame += 64 * (1 + Math.floor(next() * 120)))
                      gate.push({frame, volts: gate.length %% 2 === 0 ? 10 * next() : 0});
                    const events = gate.map((point) => ({type: "wam-automation", time: point.frame / input.rate,
                                                         data: {id: "gate", value: point.volts, normalized: false}}));
                    const state = {format: "vesk-reverb-wam-state", version: 1, parameters: values};
                    const through = await h.renderThrough(input, [{state, events}]);
                    window.played = through.outputs[0];
                    window.expected = h.offlineRender(input, values, gate);
                """ % (seed, 3 * RATE, RATE, seed, seed, seed))
                self.same_bits("window.played", "window.expected", "seed %d" % seed)
                self.assertGreater(self.run_js("return window.played[0].filter((w) => w !== 0).length;"), RATE)

    def test_automation_at_any_frame_is_the_driver_run_with_the_same_calls(self):
        for seed in range(11, 15):
            with self.subTest(seed=seed):
                self.run_js("""
                    const next = h.random(%d), frames = 2 * %d, input = h.material(frames, %d, %d);
                    const ranges = {gate: [0, 10], size: [0.1, 9.8], width: [0.1, 9.8], damp: [0.1, 10],
                                    mix: [-4.9, 5]};
                    const events = [];
                    for (let i = 0; i < 60; ++i) {
                      const frame = Math.floor(next() * frames), roll = next();
                      if (roll < 0.1) {
                        events.push({type: "wam-transport", time: frame / %d, data: {currentBar: 1,
                          currentBarStarted: 0, tempo: 90 + 60 * next(), timeSigNumerator: 4,
                          timeSigDenominator: 4, playing: next() < 0.5}});
                        continue;
                      }
                      const ids = Object.keys(ranges).concat(["mode"]);
                      const id = ids[Math.floor(roll * 10) %% ids.length];
                      const value = id === "mode" ? Math.floor(next() * 3)
                        : Math.fround(ranges[id][0] + (ranges[id][1] - ranges[id][0]) * next());
                      events.push({type: "wam-automation", time: frame / %d, data: {id, value, normalized: false}});
                    }
                    // Given in any order.
                    events.sort(() => next() - 0.5);
                    const through = await h.renderThrough(input, [{events}]);
                    window.played = through.outputs[0];
                    const defaults = {gate: 0, size: 5, width: 5, damp: 5, mix: 0, mode: 0, use_sleep_mode: 1};
                    window.expected = h.driverRender(input, defaults, events);
                """ % (seed, RATE, RATE, seed, RATE, RATE))
                self.same_bits("window.played", "window.expected", "seed %d" % seed)
        # A bypass at a frame inside a quantum passes a tone from that frame
        # on, and not a frame before (once the combs sound, after their
        # shortest line).
        for start in (1789, 2089, 4101):
            with self.subTest(bypass=start):
                found = self.run_js("""
                    const input = h.material(8192, %d, 3);
                    input.left.forEach((_, i) => { input.left[i] = 0.5 * Math.sin(0.05 * i); });
                    input.right.set(input.left);
                    const at = (frame, value) => ({type: "wam-automation", time: frame / %d,
                                                   data: {id: "mix", value, normalized: false}});
                    const through = await h.renderThrough(input, [{events: [at(%d, -5), at(%d, 0)]}]);
                    const played = through.outputs[0], dry = [input.left, input.right].map((c) =>
                      Array.from(new Uint32Array(c.buffer)));
                    const passes = (i) => played[0][i] === dry[0][i] && played[1][i] === dry[1][i];
                    let through_ = 0;
                    for (let i = %d; i < %d; ++i) through_ += passes(i) ? 1 : 0;
                    return [through_, passes(%d - 1)];
                """ % (RATE, RATE, start, start + 3000, start, start + 3000, start))
                self.assertEqual(found, [3000, False])

    def test_material_far_down_renders_as_the_offline_render_where_the_audio_thread_keeps_subnormals(self):
        # Generated material scaled down to where the reverberation's
        # arithmetic meets subnormal numbers, processed and bypassed; and at
        # its own level, half a second of it and then a long tail of the
        # largest room.
        for mix, level, seconds in ((-5, 1e-39, 1), (0, 1e-39, 1), (0, 1e-36, 1), (5, 1e-30, 1), (5, 1e-28, 1),
                                    (5, 1, 20), (0, 1, 20)):
            with self.subTest(mix=mix, level=level, seconds=seconds):
                differing = self.run_js("""
                    const input = h.material(%d * %d, %d, 5);
                    for (const c of [input.left, input.right])
                      c.forEach((v, i) => { c[i] = i < %d / 2 || %d === 1 ? v * %r : 0; });
                    const values = {mix: %d, size: 9.8, damp: 0.1};
                    const played = (await h.renderThrough(input, [{state: {format: "vesk-reverb-wam-state",
                                                                           version: 1, parameters: values}}])).outputs[0];
                    const expected = h.offlineRender(input, values, []);
                    return [0, 1].map((c) => played[c].filter((word, i) => word !== expected[c][i]).length);
                """ % (seconds, RATE, RATE, RATE, seconds, level, mix))
                if self.browser.flushes_subnormals and mix > -5 and level < 1e-29:
                    print("%s: material at %g, Mix %d V: %d of %d samples differ from the render" % (
                        self.browser.name, level, mix, sum(differing), 2 * RATE))
                else:
                    self.assertEqual(differing, [0, 0])

    def test_automation_from_another_plugin_of_the_group_takes_effect_at_its_frame(self):
        found = self.run_js("""
            const input = h.material(%d, %d, 41);
            const at = (frame, id, value) => ({type: "wam-automation", time: frame / input.rate,
                                               data: {id, value, normalized: false}});
            const events = [at(3001, "size", 9), at(7777, "mode", 1), at(7777, "gate", 6), at(20000, "mix", 2.5)];
            const played = (await h.renderThrough(input, [{fromGroup: events}])).outputs[0];
            const defaults = {gate: 0, size: 5, width: 5, damp: 5, mix: 0, mode: 0, use_sleep_mode: 1};
            return h.firstDifference(played, h.driverRender(input, defaults, events));
        """ % (RATE, RATE))
        self.assertEqual(found, [-1, -1])

    def test_two_instances_render_what_each_renders_alone(self):
        found = self.run_js("""
            const input = h.material(%d, %d, 21);
            const plans = [
              {state: {format: "vesk-reverb-wam-state", version: 1, parameters: {size: 9, mix: 3, mode: 0}},
               events: [{type: "wam-automation", time: 0.3, data: {id: "damp", value: 9.5, normalized: false}}]},
              {state: {format: "vesk-reverb-wam-state", version: 1, parameters: {size: 2, width: 9, mix: -1}},
               events: [{type: "wam-automation", time: 0.5, data: {id: "mode", value: 1, normalized: false}},
                        {type: "wam-automation", time: 0.5, data: {id: "gate", value: 5, normalized: false}}]}];
            const together = (await h.renderThrough(input, plans)).outputs;
            const alone = [];
            for (const plan of plans)
              alone.push((await h.renderThrough(input, [plan])).outputs[0]);
            return [h.firstDifference(together[0], alone[0]), h.firstDifference(together[1], alone[1]),
                    h.firstDifference(alone[0], alone[1])];
        """ % (RATE, RATE))
        self.assertEqual(found[:2], [[-1, -1], [-1, -1]])
        self.assertNotEqual(found[2], [-1, -1])

    def test_an_instance_rebuilt_from_its_state_renders_the_same_bits(self):
        found = self.run_js("""
            const input = h.material(%d, %d, 31);
            const context = new OfflineAudioContext({numberOfChannels: 2, length: 128, sampleRate: %d});
            const [group] = await h.initializeWamHost(context);
            const original = await (await h.plugin()).createInstance(group, context);
            await original.audioNode.setParameterValues({
              size: {id: "size", value: 8.7, normalized: false}, mix: {id: "mix", value: 0.61, normalized: true},
              mode: {id: "mode", value: 2, normalized: false}, gate: {id: "gate", value: 4, normalized: false}});
            const state = await original.audioNode.getState();
            const rendered = await h.renderThrough(input, [{state: state}]);
            // As an export rebuilds it: a fresh context, setState(getState()).
            const later = await rendered.instances[0].audioNode.getState();
            const fresh = new OfflineAudioContext({numberOfChannels: 2, length: input.left.length,
                                                   sampleRate: input.rate});
            const [freshGroup] = await h.initializeWamHost(fresh);
            const rebuilt = await (await h.plugin()).createInstance(freshGroup, fresh);
            await rebuilt.audioNode.setState(later);
            const buffer = fresh.createBuffer(2, input.left.length, input.rate);
            buffer.copyToChannel(input.left, 0);
            buffer.copyToChannel(input.right, 1);
            const source = new AudioBufferSourceNode(fresh, {buffer});
            source.connect(rebuilt.audioNode);
            rebuilt.audioNode.connect(fresh.destination);
            source.start(0);
            const again = await fresh.startRendering();
            const words = [0, 1].map((c) => Array.from(new Uint32Array(again.getChannelData(c).buffer)));
            return [JSON.stringify(later) === JSON.stringify(state), h.firstDifference(words, rendered.outputs[0])];
        """ % (RATE, RATE, RATE))
        self.assertEqual(found, [True, [-1, -1]])

    def test_gui_states_its_size_and_scales_to_what_the_host_gives(self):
        found = self.run_js("""
            const context = new OfflineAudioContext({numberOfChannels: 2, length: 128, sampleRate: %d});
            const [group] = await h.initializeWamHost(context);
            const wam = await (await h.plugin()).createInstance(group, context);
            const gui = await wam.createGui();
            document.body.append(gui);
            const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
            const box = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; };
            const natural = [Number(gui.dataset.naturalWidth), Number(gui.dataset.naturalHeight)];
            await frame();
            const sizes = [box(gui), box(gui.firstElementChild)], inside = [];
            for (const [w, h_] of [[2 * natural[0], 2 * natural[1]], [natural[0] / 2, natural[1]]]) {
              gui.style.width = w + "px"; gui.style.height = h_ + "px";
              await frame(); await frame();
              sizes.push(box(gui.firstElementChild));
              const o = gui.getBoundingClientRect(), i = gui.firstElementChild.getBoundingClientRect();
              inside.push(i.left >= o.left - 0.5 && i.top >= o.top - 0.5 && i.right <= o.right + 0.5 &&
                          i.bottom <= o.bottom + 0.5);
            }
            const controls = gui.querySelectorAll("[data-parameter]");
            const size = gui.querySelector("[data-parameter=size]");
            size.value = "7.25";
            size.dispatchEvent(new Event("input"));
            const mode = gui.querySelector("[data-parameter=mode]");
            mode.value = "2";
            mode.dispatchEvent(new Event("change"));
            const values = await wam.audioNode.getParameterValues();
            wam.destroyGui(gui);
            return {natural, sizes, inside, controls: Array.from(controls).map((c) => c.dataset.parameter),
                    labels: Array.from(controls).every((c) => c.getAttribute("aria-label") !== ""),
                    size: values.size.value, mode: values.mode.value, gone: gui.isConnected};
        """ % RATE)
        natural = found["natural"]
        self.assertTrue(natural[0] > 0 and natural[1] > 0)
        self.assertEqual(found["sizes"][0], natural)
        self.assertEqual(found["sizes"][1], natural)
        self.assertEqual(found["sizes"][2], [2 * natural[0], 2 * natural[1]])
        # Narrower than natural: scaled to the width, whole, its shape kept.
        self.assertEqual(found["sizes"][3], [natural[0] // 2, natural[1] // 2])
        self.assertEqual(found["inside"], [True, True])
        self.assertEqual(sorted(found["controls"]), sorted(PARAMETERS))
        self.assertTrue(found["labels"])
        self.assertAlmostEqual(found["size"], 7.25, places=5)
        self.assertEqual((found["mode"], found["gone"]), (2, False))

    def test_automation_inside_a_quantum_is_the_plain_driver_run_cut_at_its_frame(self):
        # Frames in the second half of a quantum, or at a call boundary:
        # there the quantum's calls are those of 64 from frame 0, the one
        # holding the frame cut in two at it.
        for changes in ([(1000, "size", 9)], [(1789, "mix", -5), (7777, "mode", 1), (7777, "gate", 6)],
                        [(0, "damp", 9.5), (2048, "width", 0.5), (3050, "mix", 2.5), (20050, "size", 1.5)]):
            with self.subTest(changes=changes):
                found = self.run_js("""
                    const input = h.material(%d, %d, 17), changes = %s.map(([frame, id, value]) =>
                      ({frame, id, value: Math.fround(value)}));
                    const events = changes.map((c) => ({type: "wam-automation", time: c.frame / input.rate,
                                                        data: {id: c.id, value: c.value, normalized: false}}));
                    const played = (await h.renderThrough(input, [{events}])).outputs[0];
                    const defaults = {gate: 0, size: 5, width: 5, damp: 5, mix: 0, mode: 0};
                    return h.firstDifference(played, h.cutRun(input, defaults, changes));
                """ % (RATE, RATE, json.dumps(changes)))
                self.assertEqual(found, [-1, -1])

    def test_events_a_host_may_send_change_nothing_they_cannot_use(self):
        # Each case is sent before a bypass at frame 1000 and a Size at
        # frame 3000; the render is the driver's run with what the case
        # means: an automation event whose time is not a finite number at
        # the start of the next quantum (frame 0 here), anything the module
        # cannot use not at all.
        cases = [
            ("time NaN", 'auto(NaN, {id: "size", value: 9})', 'auto(0, {id: "size", value: 9})'),
            ("time Infinity", 'auto(Infinity, {id: "width", value: 9})', 'auto(0, {id: "width", value: 9})'),
            ("time -Infinity", 'auto(-Infinity, {id: "damp", value: 1})', 'auto(0, {id: "damp", value: 1})'),
            ("time as text", 'auto("0.5", {id: "mode", value: 1})', 'auto(0, {id: "mode", value: 1})'),
            ("no time", '({type: "wam-automation", data: {id: "gate", value: 4}})', 'auto(0, {id: "gate", value: 4})'),
            ("data null", "auto(0, null)", None),
            ("data a text", 'auto(0, "size")', None),
            ("no data", '({type: "wam-automation", time: 0})', None),
            ("id constructor", 'auto(0, {id: "constructor", value: 1})', None),
            ("id toString", 'auto(0, {id: "toString", value: 1})', None),
            ("id __proto__", """auto(0, JSON.parse('{"id": "__proto__", "value": 1}'))""", None),
            ("id an object", "auto(0, {id: {}, value: 1})", None),
            ("value a text", 'auto(0, {id: "size", value: "9"})', None),
            ("value null", 'auto(0, {id: "size", value: null, normalized: true})', None),
            ("value a BigInt", 'auto(0, {id: "size", value: 9n, normalized: true})', None),
            ("event null", "null", None),
            ("event a number", "5", None),
        ]
        for what, sent, meant in cases:
            with self.subTest(event=what):
                found = self.run_js("""
                    const input = h.material(%d, %d, 23);
                    const auto = (time, data) => ({type: "wam-automation", time, data});
                    const good = [auto(1000 / input.rate, {id: "mix", value: -5, normalized: false}),
                                  auto(3000 / input.rate, {id: "size", value: 2, normalized: false})];
                    const played = (await h.renderThrough(input, [{events: [%s].concat(good)}])).outputs[0];
                    const defaults = {gate: 0, size: 5, width: 5, damp: 5, mix: 0, mode: 0, use_sleep_mode: 1};
                    return [h.firstDifference(played, h.driverRender(input, defaults, [%s].concat(good))),
                            played[0].filter((w) => w !== 0).length];
                """ % (RATE // 2, RATE, sent, meant or ""))
                self.assertEqual(found[0], [-1, -1])
                self.assertGreater(found[1], RATE // 4)

    def test_requests_naming_what_objects_inherit_are_answered(self):
        found = self.run_js("""
            const context = new OfflineAudioContext({numberOfChannels: 2, length: 128, sampleRate: %d});
            const [group] = await h.initializeWamHost(context);
            const node = (await (await h.plugin()).createInstance(group, context)).audioNode;
            const before = await node.getState();
            const state = (parameters) => ({format: before.format, version: before.version, parameters});
            // Each request's outcome, or "no answer" if it never comes.
            const outcome = (request) => Promise.race([
              request().then((value) => ["answered", JSON.stringify(value)], (error) => [error.name, ""]),
              new Promise((resolve) => setTimeout(() => resolve(["no answer", ""]), 10000))]);
            const requests = [
              () => node.setState(JSON.parse(
                '{"format": "vesk-reverb-wam-state", "version": 1, "parameters": {"__proto__": 1}}')),
              () => node.setState(state({toString: 5})),
              () => node.setState(state({constructor: 1, size: 2})),
              () => node.setParameterValues({x: {id: "constructor", value: 1}}),
              () => node.setParameterValues(JSON.parse('{"__proto__": {"id": "__proto__", "value": 1}}')),
              () => node.setParameterValues({a: null, b: {id: "hasOwnProperty", value: 2}, c: "size"}),
              () => node.getParameterInfo("constructor"),
              () => node.getParameterInfo("__proto__", "toString"),
              () => node.getParameterValues(true, "toString"),
              () => node.getParameterValues(false, "constructor", "valueOf"),
            ];
            const outcomes = [];
            for (const request of requests)
              outcomes.push(await outcome(request));
            const info = Object.keys(await node.getParameterInfo("size", "constructor"));
            return {outcomes, info, same: JSON.stringify(await node.getState()) === JSON.stringify(before)};
        """ % RATE)
        self.assertEqual(found["outcomes"], [["TypeError", ""]] * 3 + [["answered", None]] * 3 +
                         [["answered", "{}"]] * 4)
        self.assertEqual(found["info"], ["size"])
        self.assertTrue(found["same"])

    def test_a_refused_initial_state_leaves_nothing_running(self):
        # What each initial state leaves on the audio thread: the instance
        # in its group and running, or refused, out of it and ended.
        format_ = '"vesk-reverb-wam-state"'
        cases = [("null", "made"), ("undefined", "made"),
                 ("{format: %s, version: 1, parameters: {size: 2}}" % format_, "made"),
                 ("{}", "TypeError"), ('"size=5"', "TypeError"), ("{format: %s, version: 0}" % format_, "TypeError"),
                 ("{format: %s, version: 1, parameters: {mode: 'Gated'}}" % format_, "TypeError")]
        for initial, outcome in cases:
            with self.subTest(initial=initial):
                found = self.run_js("""
                    const context = new OfflineAudioContext({numberOfChannels: 2, length: 128, sampleRate: %d});
                    const [group, key] = await h.initializeWamHost(context);
                    const Wam = await h.plugin();
                    await h.recordJoining(context);
                    let outcome, size = null;
                    try {
                      const wam = await Wam.createInstance(group, context, %s);
                      size = (await wam.audioNode.getParameterValues()).size.value;
                      outcome = "made";
                    } catch (error) {
                      outcome = error.name;
                    }
                    return {outcome, size, joined: await h.joined(context, group, key, "vesk-reverb-wam-")};
                """ % (RATE, initial))
                self.assertEqual(found["outcome"], outcome)
                if outcome == "made":
                    self.assertEqual(found["joined"], [[True, True]])
                    self.assertAlmostEqual(found["size"], 2 if "size" in initial else 5, places=6)
                else:
                    self.assertEqual(found["joined"], [[False, False]])

    def test_serve_answers_a_preflight(self):
        # As a browser asks before a request it may not send unasked, by
        # hand and then from the host page's origin.
        plugins = urllib.parse.urlsplit(self.served.plugin)
        for asked, allowed in ((None, "*"), ("x-vesk, content-type", "x-vesk, content-type")):
            with self.subTest(headers=asked):
                connection = http.client.HTTPConnection(plugins.hostname, plugins.port, timeout=30)
                headers = {"Origin": self.served.servers[1][1].rstrip("/"), "Access-Control-Request-Method": "GET"}
                if asked is not None:
                    headers["Access-Control-Request-Headers"] = asked
                connection.request("OPTIONS", plugins.path, headers=headers)
                answer = connection.getresponse()
                answer.read()
                connection.close()
                self.assertEqual(answer.status, 204)
                self.assertEqual(answer.getheader("Access-Control-Allow-Origin"), "*")
                self.assertIn("GET", answer.getheader("Access-Control-Allow-Methods").split(", "))
                self.assertEqual(answer.getheader("Access-Control-Allow-Headers"), allowed)
        found = self.run_js("""
            const response = await fetch(%s, {headers: {"X-Vesk": "1"}});
            return [response.status, (await response.text()).includes("createInstance")];
        """ % json.dumps(self.served.plugin))
        self.assertEqual(found, [200, True])

    def test_gui_fills_the_box_a_host_puts_it_in_and_follows_the_values(self):
        found = self.run_js("""
            const context = new OfflineAudioContext({numberOfChannels: 2, length: 128, sampleRate: %d});
            const [group] = await h.initializeWamHost(context);
            const wam = await (await h.plugin()).createInstance(group, context);
            const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
            const box = (e) => {
              const r = e.getBoundingClientRect();
              return [Math.round(r.width), Math.round(r.height)];
            };
            const boxes = [];
            for (const [w, h_] of [[720, 600], [720, 300], [180, 600]]) {
              const container = document.createElement("div");
              container.style.width = w + "px"; container.style.height = h_ + "px";
              document.body.append(container);
              const gui = await wam.createGui();
              container.append(gui);
              await frame(); await frame();
              boxes.push([box(gui), box(gui.firstElementChild)]);
              wam.destroyGui(gui);
              container.remove();
            }
            const gui = await wam.createGui();
            document.body.append(gui);
            const read = () => Object.fromEntries(Array.from(gui.querySelectorAll("[data-parameter]"), (c) =>
              [c.dataset.parameter, [c.type === "checkbox" ? String(c.checked) : c.value,
                                     c.nextElementSibling.textContent]]));
            const shown = [read()];
            await wam.audioNode.setParameterValues({size: {id: "size", value: 2, normalized: false},
                                                    mode: {id: "mode", value: 1, normalized: false}});
            shown.push(read());
            await wam.audioNode.setState({format: "vesk-reverb-wam-state", version: 1,
                                          parameters: {damp: 0.1, mix: 1 / 3, use_sleep_mode: 0}});
            shown.push(read());
            wam.destroyGui(gui);
            return {boxes, shown};
        """ % RATE)
        # Scaled whole into what the host gives, its proportions kept.
        self.assertEqual(found["boxes"], [[[720, 600], [720, 600]], [[720, 300], [360, 300]],
                                          [[180, 600], [180, 150]]])
        shown = [{id_: tuple(v) for id_, v in one.items()} for one in found["shown"]]
        defaults = {"gate": ("0", "0 V"), "size": ("5", "5 V"), "width": ("5", "5 V"), "damp": ("5", "5 V"),
                    "mix": ("0", "0 V"), "mode": ("0", ""), "use_sleep_mode": ("true", "")}
        self.assertEqual(shown[0], defaults)
        self.assertEqual(shown[1], dict(defaults, size=("2", "2 V"), mode=("1", "")))
        self.assertEqual(shown[2], dict(defaults, damp=("0.1", "0.1 V"), mix=("0.33", "0.33 V"),
                                        use_sleep_mode=("false", "")))


def browser_cases(browser):
    return type(browser.name.capitalize(), (Wam, unittest.TestCase), {"BROWSER": browser})


for _browser in BROWSERS:
    globals()[_browser.name.capitalize()] = browser_cases(_browser)


if __name__ == "__main__":
    ROOT, WEB = sys.argv[1:3]
    _version = os.path.join(WEB, "version.txt")
    VERSION = open(_version).read().strip() if os.path.exists(_version) else ""
    if not VERSION or not os.path.exists(os.path.join(WEB, "web", "vesk-reverb-wam", VERSION, "index.js")):
        print("skipped: no WAM plug-in in " + WEB)
        sys.exit(77)
    if not os.path.exists(SDK):
        print("skipped: no WAM SDK in " + os.path.dirname(SDK) + " (scripts/install-packages.sh installs it)")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
