"""The web page as a user meets it, opened from file:// in headless Chromium
and in headless Firefox ESR, every case in both:
- for a table of settings in the address with render=impulse (at every
  depth, with an unknown key among them), the line the page prints is the
  hash of vesk-audition --impulse's output with the same settings; settings
  past vesk-audition's limits print its refusal instead;
- what the worklet plays (an OfflineAudioContext running it) is what the
  offline render gives at blocks of 64, the LV2 edition's, bit for bit, for
  a table of settings;
- a render whose output would pass what the page keeps for its download is
  refused before it starts, in words that say what fits, from the address
  and from the Render button alike, and the page goes on working;
- a user drops a WAV file (a signalling NaN and an infinity among its
  samples), moves the Size slider, renders, downloads, changes the depth and
  downloads again: each download holds vesk-audition's samples for that
  file at that Size and depth;
- in Chromium, played live the instance runs on the audio thread, and is
  made anew there only when the source's channels change, not for each new
  source, and goes on playing when a source at another rate replaces the
  playing one, either way (Firefox here has no sound device to play to: its live path is
  the OfflineAudioContext's above); presses in every order (ten Plays,
  Play and Stop 1 to 10 ms apart, Stop while the instance is made or the
  context resumes) leave one worklet node, counted and tapped from outside
  the page, sounding after Play and silent in a suspended context after
  Stop; a node that never opens is said, and the next Play plays;
- the page after loading is not blank, at desktop and phone widths, and
  fits a phone's width; the decay it draws, and redraws when a preset
  moves the controls, has the T20 and T30 of vesk-audition's report; every control has a name; the sliders span the
  pins' ranges; each preset writes its values into the address as its
  table states them; the Gate is held from the keyboard; a typed Gate
  schedule that is refused goes back to the one renders use; the decay's
  labels are not drawn over; the Gate level and the meters tell their
  values in their units; undo and redo take the A/B side along; a key
  given twice in the address is refused, and what is refused leaves the
  address; and files it cannot use are refused in vesk-audition's
  words while the page keeps working.
Skipped (exit 77) without the web build.

Usage: page_test.py SOURCE_DIR VESK_AUDITION WEB_BUILD_DIR
"""
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from browser import BROWSERS  # noqa: E402
from wav_data import wav_data  # noqa: E402
import web_render_test  # noqa: E402

AUDITION = PAGE = None

IMPULSE_CASES = [
    "",
    "size=9.5&width=2&damp=8&mix=1.5&bits=16",
    "mode=freeze&gate=0:5,0.3:0&sleep=no&bits=24",
    "mode=gated&gate=0:5,0.2:0&block=100",
    "mix=-5&rate=48000",
    "size=50&damp=-2",
]
REFUSED = ["block=2000000", "rate=1000000000", "rate=0.4", "call=300&block=200", "gate="]
# Outputs past the frames the page keeps: at the top rate, and at the
# default rate with a tail in seconds.
PAST_KEPT = ["rate=768000&tail=3600", "tail=800"]
# The live Gate is the Hold Gate button's: "held" cases play with it held.
LIVE_CASES = ["", "size=9&width=8&damp=2&mix=3", "mode=freeze&held=5", "mix=-5", "sleep=no&mode=gated&held=10",
              "mode=gated&gate=0:10"]


def write_float_wav(path, left, right, rate=44100):
    data = b"".join(struct.pack("<ff", l, r) for l, r in zip(left, right))
    data = data[:400] + struct.pack("<I", web_render_test.SNAN) + data[404:]
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, 2, rate,
                         rate * 8, 8, 32, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


class Page:
    """The cases, run in one browser by each subclass."""
    BROWSER = None

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.browser = self.BROWSER(os.path.join(self.work.name, "profile"))

    def tearDown(self):
        self.browser.close()
        self.work.cleanup()

    def path(self, name):
        return os.path.join(self.work.name, name)

    def load(self, fragment=""):
        # From elsewhere: a new address that differs in its fragment alone
        # would not load the page again.
        self.browser.open("about:blank")
        self.browser.wait_for("location.href === 'about:blank'")
        self.browser.open("file://" + PAGE + ("#" + fragment if fragment else ""))
        self.browser.wait_for("document.body !== null && document.body.dataset.ready === 'yes'")

    def text(self, id_):
        return self.browser.evaluate("document.getElementById(%s).textContent" % json.dumps(id_))

    def test_the_address_renders_the_impulse_vesk_audition_renders_or_refuses_in_its_words(self):
        for fragment in IMPULSE_CASES + ["foo=1&size=7"]:
            with self.subTest(fragment=fragment):
                known = "&".join(p for p in fragment.split("&") if not p.startswith("foo="))
                expected = web_render_test.audition_hash(known, self.path("expected.wav"))
                self.load("render=impulse" + ("&" + fragment if fragment else ""))
                self.assertEqual(self.text("result"), expected)
                self.assertIn(expected, self.browser.console)
                if "foo" in fragment:
                    self.assertIn("unknown setting 'foo'", self.text("message"))
        for fragment in REFUSED + ["render=banana"]:
            with self.subTest(fragment=fragment):
                expected = ("render takes impulse" if fragment == "render=banana" else
                            web_render_test.audition_refusal(fragment, self.path("refused.wav")))
                self.load(fragment + "&render=impulse" if "render" not in fragment else fragment)
                self.assertIn("vesk-web: refused " + expected, self.browser.console)
                self.assertIn(expected, self.text("message"))
                # And it goes on working, at the defaults.
                self.assertTrue(self.text("decay").startswith("T20 "), self.text("decay"))

    def test_a_render_past_what_the_page_keeps_is_refused_up_front_and_the_page_goes_on(self):
        for fragment in PAST_KEPT:
            with self.subTest(fragment=fragment):
                del self.browser.console[:]
                self.load(fragment + "&render=impulse")
                refused = [line for line in self.browser.console if line.startswith("vesk-web: refused ")]
                self.assertEqual(len(refused), 1, self.browser.console)
                words = refused[0][len("vesk-web: refused "):]
                # What fits, in frames and in seconds at the render's rate.
                fits = re.search(r"pass the (\d+) frames \(([\d.]+) s at (\d+) Hz\)", words)
                self.assertIsNotNone(fits, words)
                frames, seconds, rate = int(fits.group(1)), float(fits.group(2)), int(fits.group(3))
                self.assertEqual(rate, int(dict(p.split("=") for p in fragment.split("&")).get("rate", 44100)))
                self.assertAlmostEqual(seconds, frames / rate, places=2)
                self.assertIn(words, self.text("message"))
                self.assertTrue(self.text("decay").startswith("T20 "), self.text("decay"))
                # The Render button refuses the source's render in the same
                # words, and renders again once the tail is one that fits.
                self.browser.evaluate("document.getElementById('message').textContent = ''")
                self.browser.click("#render")
                self.assertIn(words, self.browser.wait_for(
                    "document.getElementById('message').textContent.includes('refused') &&"
                    " document.getElementById('message').textContent"))
        self.load("tail=1")
        self.browser.click("#render")
        self.assertIn("Rendered", self.browser.wait_for(
            "document.getElementById('message').textContent.includes('Rendered') &&"
            " document.getElementById('message').textContent"))

    def test_the_worklet_plays_what_the_render_gives_at_its_blocks(self):
        for fragment in LIVE_CASES:
            with self.subTest(fragment=fragment):
                self.load(fragment)
                if "held" in fragment:
                    self.browser.key("#gate-button", " ", True)
                # Where the browser's audio thread flushes subnormal numbers to
                # zero, a subnormal sample of the render may play as zero.
                flushed = "((render & 0x7F800000) === 0 && (word & 0x7FFFFFFF) === 0)" if (
                    self.browser.flushes_subnormals) else "false"
                differing = self.browser.evaluate(
                    "Promise.all([VeskPage.renderLive(22016), VeskPage.renderOffline(22016)]).then(([live, render]) =>"
                    " [0, 1].map((c) => live[c].findIndex((word, i) => word !== render[c][i] &&"
                    " !((render) => %s)(render[c][i]))))" % flushed)
                self.assertEqual(differing, [-1, -1])
                self.assertGreater(self.browser.evaluate(
                    "VeskPage.renderOffline(22016)[0].filter((word) => word !== 0).length"), 0)

    def download(self, name):
        with open(self.path(name), "wb") as f:
            f.write(bytes(self.browser.evaluate(
                "fetch(document.getElementById('download').href).then(r => r.arrayBuffer())"
                ".then(b => Array.from(new Uint8Array(b)))")))
        return wav_data(self.path(name)).samples

    def test_a_file_opened_moved_and_rendered_downloads_what_vesk_audition_renders(self):
        source = self.path("plucks.wav")
        frames = 22050
        left = [0.5 * math.sin(i * 0.05) * math.exp(-i / 4000) for i in range(frames)]
        right = [0.4 * math.sin(i * 0.031) * math.exp(-i / 3000) for i in range(frames)]
        left[100], right[200] = float("nan"), float("inf")
        write_float_wav(source, left, right)
        self.load()
        self.browser.drop_file("#controls", source)
        self.browser.wait_for("document.getElementById('source-name').textContent.includes('plucks.wav')")
        self.assertEqual(self.browser.evaluate("document.getElementById('material').selectedOptions[0].textContent"),
                         "File: plucks.wav")
        self.browser.evaluate("document.getElementById('control-size').value = 6.5")
        self.browser.press("#control-size", "ArrowRight", 1)
        size = self.browser.evaluate("document.getElementById('control-size').value")
        self.assertNotEqual(size, "6.5")
        self.assertIn("size=" + size, self.browser.evaluate("location.hash"))
        self.browser.click("#render")
        self.browser.wait_for("!document.getElementById('download').hidden")
        for bits in ("32f", "16"):
            with self.subTest(bits=bits):
                self.browser.evaluate("(() => { const s = document.getElementById('bits'); s.value = %r;"
                                      " s.dispatchEvent(new Event('change')); return true; })()" % bits)
                self.assertIn("16-bit" if bits == "16" else "32-bit float", self.text("download"))
                expected = self.path("expected-%s.wav" % bits)
                subprocess.run([AUDITION, source, expected, "--size", size, "--bits", bits, "--quiet"], check=True,
                               stdout=subprocess.DEVNULL)
                self.assertEqual(self.download("downloaded-%s.wav" % bits), wav_data(expected).samples)


    def test_the_page_shows_itself_names_its_controls_and_refuses_what_it_cannot_use(self):
        self.load()
        import matplotlib.image
        with open(self.path("page.png"), "wb") as f:
            f.write(self.browser.screenshot())
        self.assertGreater(matplotlib.image.imread(self.path("page.png")).std(), 0.05, "the page looks blank")

        # Each control's name says what it is: none is missing, a word
        # of two letters that only joins its label to the next, or the same
        # as another's.
        names = self.browser.evaluate(
            "Array.from(document.querySelectorAll('input, select, button')).map((e) => [e.id,"
            " (e.getAttribute('aria-label') || (e.labels && e.labels.length > 0 ?"
            " Array.from(e.labels).map((l) => l.textContent).join(' ') : e.textContent)).trim()])")
        for id_, name in names:
            with self.subTest(control=id_):
                self.assertGreaterEqual(len(name), 3, name)
                self.assertFalse(name.endswith(":"), name)
        self.assertEqual(len(set(name for _, name in names)), len(names), names)
        self.assertFalse(self.text("source-name").startswith("Playing"), self.text("source-name"))
        # The pins' ranges, as vesk-audition holds controls to them.
        for key, low, high in (("size", "0.1", "9.8"), ("width", "0.1", "9.8"), ("damp", "0.1", "10"),
                               ("mix", "-5", "5")):
            with self.subTest(slider=key):
                self.assertEqual(self.browser.evaluate(
                    "[document.getElementById('control-%s').min, document.getElementById('control-%s').max]"
                    ".map((v) => String(Number(Number(v).toPrecision(6))))" % (key, key)), [low, high])

        self.browser.click("#preset-1")
        self.assertEqual(self.browser.evaluate("document.getElementById('preset-1').getAttribute('aria-pressed')"),
                         "true")
        self.assertIn("size=%g" % hall_preset()["size"], self.browser.evaluate("location.hash"))
        self.assertNotEqual(self.text("preset-comment"), "")

        # Every preset's values in the address as the table states them.
        for index, preset in enumerate(presets()):
            with self.subTest(preset=preset["fragment"]):
                self.browser.click("#preset-%d" % index)
                written = dict(part.split("=", 1) for part in self.browser.evaluate("location.hash")[1:].split("&")
                               if "=" in part)
                for key in ("size", "width", "damp", "mix"):
                    if key in written:
                        self.assertEqual(written[key], "%g" % preset["values"][key])

        # A refused typed Gate schedule goes back to the one renders use,
        # refused in vesk-audition's words; an empty one is no schedule.
        self.load("gate=0:5,1:0")
        for typed in ("5", "0:x", "-1:5", "0:5,"):
            with self.subTest(gate=typed):
                self.set_value("gate-schedule", typed)
                self.assertIn(web_render_test.audition_refusal("gate=" + typed, self.path("refused.wav")),
                              self.text("message"))
                self.assertEqual(self.browser.evaluate("document.getElementById('gate-schedule').value"), "0:5,1:0")
                self.assertIn("gate=0:5,1:0", self.browser.evaluate("location.hash"))
        self.set_value("gate-schedule", "")
        self.assertNotIn("gate=", self.browser.evaluate("location.hash"))

        # The decay's labels stand apart: no pixel of the curve's colour in
        # their column.
        covered = self.browser.evaluate(
            "(() => { const c = document.getElementById('ir'), g = c.getContext('2d');"
            " const d = g.getImageData(0, 0, Math.floor(c.width * 50 / c.clientWidth), c.height).data;"
            " let n = 0; for (let i = 0; i < d.length; i += 4)"
            " n += Math.abs(d[i] - 0x1f) < 40 && Math.abs(d[i + 1] - 0x5f) < 40 && Math.abs(d[i + 2] - 0xa8) < 40;"
            " return n; })()")
        self.assertEqual(covered, 0)

        # The Gate level and the meters say their values in their units; the
        # clip light says whether it is lit.
        self.assertEqual(self.browser.evaluate("document.getElementById('gate-volts').getAttribute('aria-valuetext')"),
                         "5 V")
        self.browser.evaluate("(() => { const e = document.getElementById('gate-volts'); e.value = 7.5;"
                              " e.dispatchEvent(new Event('input')); return true; })()")
        self.assertEqual(self.browser.evaluate("document.getElementById('gate-volts').getAttribute('aria-valuetext')"),
                         "7.5 V")
        self.assertEqual(self.meters(), [["-60", "0", "-60.0", "silent", "Left clip light: not lit"],
                                         ["-60", "0", "-60.0", "silent", "Right clip light: not lit"]])

        self.browser.key("#gate-button", " ", True)
        self.assertEqual(self.browser.evaluate("document.getElementById('gate-button').getAttribute('aria-pressed')"),
                         "true")
        self.browser.key("#gate-button", " ", False)
        self.assertEqual(self.browser.evaluate("document.getElementById('gate-button').getAttribute('aria-pressed')"),
                         "false")

        # Each refused in vesk-audition's words; the page goes on working
        # after all of them, and takes the 8-bit file vesk-audition takes.
        pcm = web_render_test.ENCODINGS["pcm16"][3]
        whole = web_render_test.wav_bytes(1, 16, 2, 1, 44100, 10, pcm)
        files = [
            ("notes.wav", b"not a sound\n", "Format not recognised."),
            ("empty.wav", b"", "the file is empty"),
            ("surround.wav", web_render_test.wav_bytes(1, 16, 2, 3, 44100, 10, pcm), "has 3 channels; mono and stereo only"),
            ("cut.wav", whole[:30], "Error in WAV file. No 'data' chunk marker."),
            ("huge-rate.wav", web_render_test.wav_bytes(1, 16, 2, 1, 4294967295, 10, pcm), "header gives a sample rate of 4294967295 Hz"),
        ]
        for name, content, words in files:
            with self.subTest(file=name):
                with open(self.path(name), "wb") as f:
                    f.write(content)
                self.browser.evaluate("document.getElementById('message').textContent = ''")
                self.browser.choose_file("#file", self.path(name))
                self.assertIn(words, self.browser.wait_for("document.getElementById('message').textContent"))
        eight = self.path("eight.wav")
        web_render_test.write_wav(eight, "pcm8", 1, 2000)
        self.browser.choose_file("#file", eight)
        self.browser.wait_for("document.getElementById('source-name').textContent.includes('eight.wav')")
        for frames, said in ((1, "1 frame at"), (2, "2 frames at")):
            with self.subTest(frames=frames):
                short = self.path("short-%d.wav" % frames)
                web_render_test.write_wav(short, "pcm16", 1, frames)
                self.browser.choose_file("#file", short)
                self.assertIn(said, self.browser.wait_for(
                    "document.getElementById('source-name').textContent.includes('short-%d.wav') &&"
                    " document.getElementById('source-name').textContent" % frames))

        # The decay it draws is the one vesk-audition's report measures, at
        # the defaults and redrawn for a preset's controls.
        self.load()
        default = self.text("decay")
        self.assertEqual(default, self.reported_decay("default", []))
        self.browser.click("#preset-1")
        self.browser.wait_for("document.getElementById('decay').textContent !== %s" % json.dumps(default))
        hall = [option for key in ("size", "width", "damp", "mix") for option in ("--" + key, "%g" % hall_preset()[key])]
        self.assertEqual(self.text("decay"), self.reported_decay("hall", hall))

    def test_the_gated_preset_fades_out_as_its_words_say(self):
        # Its words promise a fade within about 0.1 s once the Gate closes;
        # a render made right after choosing it must not release for longer.
        self.load()
        self.browser.click("#preset-4")
        self.assertIn("0.1 s", self.text("preset-comment"))
        self.browser.evaluate("(() => { const e = document.getElementById('gate-schedule'); e.value = '0:10,0.2:0';"
                              " e.dispatchEvent(new Event('change', {bubbles: true})); return true; })()")
        self.browser.click("#render")
        words = self.browser.wait_for("document.getElementById('message').textContent.includes('Rendered') &&"
                                      " document.getElementById('message').textContent")
        self.assertNotRegex(words, r"release lasts \d+ calls: [1-9]\d* s")
        self.assertIn("block=64", self.browser.evaluate("location.hash"))

    def test_loop_while_stopped_starts_nothing_and_a_browser_without_sound_says_so(self):
        # Where the browser cannot sound, Play says so, with one node made,
        # and the transport stops.
        self.load()
        self.tap_nodes()
        self.browser.click("#play")
        if self.BROWSER.plays_live:
            self.browser.wait_for("document.body.dataset.transport === 'playing'", 20)
            self.browser.click("#stop")
            self.settled()
        else:
            self.browser.wait_for("document.body.dataset.transport === 'stopped' &&"
                                  " document.getElementById('message').textContent.includes('No sound')", 20)
        self.assertEqual(self.browser.evaluate("tapped.length"), 1)
        for ticked in (False, True):
            with self.subTest(loop=ticked):
                self.browser.click("#loop")
                self.assertEqual(self.browser.evaluate("document.getElementById('loop').checked"), ticked)
                self.browser.evaluate("new Promise((done) => setTimeout(() => done(true), 300))")
                self.assertEqual(self.browser.evaluate("document.body.dataset.transport"), "stopped")
                self.assertNotEqual(self.browser.evaluate(
                    "VeskPage.transport().context === null ? 'none' : VeskPage.transport().context.state"),
                    "running")

    def tap_nodes(self):
        """Every worklet node the page makes from now on, counted from
        outside the page and tapped by an analyser after it: `tapped` in
        the page, and HEARD the latest one's peak."""
        self.browser.evaluate(
            "(() => { const Real = AudioWorkletNode; window.tapped = [];"
            " window.AudioWorkletNode = class extends Real { constructor(context, name, options) {"
            "   super(context, name, options); const tap = context.createAnalyser(); tap.fftSize = 2048;"
            "   this.connect(tap); tapped.push({context, tap}); } };"
            " window.RealAudioWorkletNode = Real; return true; })()")

    HEARD = ("(tapped.length === 0 ? 0 : (() => { const d = new Float32Array(2048);"
             " tapped[tapped.length - 1].tap.getFloatTimeDomainData(d);"
             " return d.reduce((m, v) => Math.max(m, Math.abs(v)), 0); })())")

    def settled(self):
        """Stopped and costing nothing: the context not running, and no
        meter frame drawn over a while."""
        self.browser.wait_for("document.body.dataset.transport === 'stopped'", 30)
        self.browser.wait_for("VeskPage.transport().context === null ||"
                              " VeskPage.transport().context.state !== 'running'", 10)
        frames = self.browser.evaluate("VeskPage.meters().frames")
        self.browser.evaluate("new Promise((done) => setTimeout(() => done(true), 500))")
        self.assertEqual(self.browser.evaluate("VeskPage.meters().frames"), frames)
        self.assertEqual(self.text("peak-0"), "–∞")

    def test_the_address_restores_what_it_says_and_refuses_in_one_voice(self):
        self.load("bits=16&size=3&held=7.5")
        self.assertEqual(self.browser.evaluate("document.getElementById('bits').value"), "16")
        self.assertEqual(self.browser.evaluate("document.getElementById('gate-volts').value"), "7.5")
        self.assertEqual(self.browser.evaluate("document.getElementById('control-size').value"), "3")
        self.browser.click("#preset-1")
        self.assertIn("held=7.5", self.browser.evaluate("location.hash"))
        self.assertIn("bits=16", self.browser.evaluate("location.hash"))
        for fragment, words in (("size=5%00junk", "NUL"), ("held=12", "held takes volts"),
                                ("size=banana", web_render_test.audition_refusal("size=banana",
                                                                                 self.path("refused.wav")))):
            with self.subTest(fragment=fragment):
                self.load(fragment + "&render=impulse")
                self.assertIn(words, self.text("result"))
                self.assertTrue(self.text("result").startswith("vesk-web: refused "), self.text("result"))
                self.assertIn("Rendering was refused: ", self.text("message"))
                self.assertNotIn("default was used", self.text("message"))
        self.load("size=5%00junk")
        self.assertIn("NUL", self.text("message"))
        self.assertEqual(self.browser.evaluate("document.getElementById('control-size').value"), "5")
        # A key given twice is refused whole, in words naming it, whichever
        # of its values would be refused alone; an unknown one is said once.
        # What was refused leaves the address: it says what is in use.
        for fragment, said, size, address in (
                ("size=6&size=NaN", "size is given 2 times", "5", ""),
                ("size=5&size=6&damp=3", "size is given 2 times", "5", "#damp=3"),
                ("foo=1&foo=2&size=7", "unknown setting 'foo'", "7", "#size=7"),
                ("size=NaN", "takes a number", "5", "")):
            with self.subTest(fragment=fragment):
                self.load(fragment)
                lines = self.browser.evaluate(
                    "Array.from(document.querySelectorAll('#message p')).map((p) => p.textContent)")
                self.assertEqual(len([line for line in lines if said in line]), 1, lines)
                self.assertEqual(self.browser.evaluate("document.getElementById('control-size').value"), size)
                self.assertEqual(self.browser.evaluate("location.hash"), address)

    def test_the_tail_picture_is_live_plays_with_the_gate_as_held(self):
        # The Gated preset rests closed and opens while held; Freeze held
        # holds the tail, with no decay time to show.
        self.load()
        # The default room's picture first, so that the wait below sees the
        # preset's, not the one drawn before it.
        before = self.browser.wait_for("document.getElementById('decay').textContent")
        self.browser.click("#preset-4")
        self.assertEqual(self.browser.evaluate("document.getElementById('gate-schedule').value"), "")
        self.assertEqual(self.browser.evaluate("document.getElementById('gate-volts').value"), "10")
        self.assertIn("Hold Gate", self.text("preset-comment"))
        closed = self.browser.wait_for("document.getElementById('decay').textContent !== %s &&"
                                       " document.getElementById('decay').textContent" % json.dumps(before))
        self.assertNotRegex(closed, r"T30 \d")
        self.browser.key("#gate-button", " ", True)
        held = self.browser.wait_for("document.getElementById('decay').textContent !== %s &&"
                                     " document.getElementById('decay').textContent" % json.dumps(closed))
        self.assertRegex(held, r"T30 \d")
        self.browser.key("#gate-button", " ", False)
        self.load("mode=freeze")
        normal = self.text("decay")
        self.assertRegex(normal, r"T30 \d")
        self.browser.key("#gate-button", " ", True)
        self.assertIn("Frozen", self.browser.wait_for("document.getElementById('decay').textContent !== %s &&"
                                                      " document.getElementById('decay').textContent"
                                                      % json.dumps(normal)))
        self.browser.key("#gate-button", " ", False)
        self.browser.wait_for("document.getElementById('decay').textContent === %s" % json.dumps(normal))

    def test_a_file_at_another_rate_labels_its_rate_and_the_menu_follows_the_source(self):
        self.load()
        fast = self.path("fast-96k.wav")
        web_render_test.write_wav(fast, "pcm16", 2, 9600, rate=96000)
        self.browser.drop_file("#controls", fast)
        self.browser.wait_for("document.getElementById('source-name').textContent.includes('fast-96k.wav')")
        self.assertIn("at 96000 Hz", self.browser.wait_for(
            "document.getElementById('ear-size').textContent.includes('96000') &&"
            " document.getElementById('ear-size').textContent"))
        for choice, shown in (("clicks", "Click train"), ("file", "fast-96k.wav")):
            with self.subTest(choice=choice):
                self.set_value("material", choice)
                self.assertIn(shown, self.text("source-name"))
        # Every piece of content inside a landmark.
        self.assertEqual(self.browser.evaluate(
            "Array.from(document.body.children).filter((e) => !['HEADER', 'MAIN', 'FOOTER', 'SCRIPT']"
            ".includes(e.tagName)).map((e) => e.tagName)"), [])

    def test_undo_redo_reset_a_b_and_the_users_presets_after_a_reload(self):
        self.load("size=6.5")
        size = "document.getElementById('control-size').value"
        self.browser.press("#control-size", "ArrowRight", 3)
        self.assertEqual(self.browser.evaluate(size), "6.8")
        self.browser.click("#preset-1")
        hall = self.browser.evaluate(size)
        for button, shown in (("#undo", "6.8"), ("#undo", "6.7"), ("#redo", "6.8"), ("#redo", hall)):
            with self.subTest(button=button, shown=shown):
                self.browser.click(button)
                self.assertEqual(self.browser.evaluate(size), shown)
                self.assertIn("size=" + shown, self.browser.evaluate("location.hash"))
        # A/B: the other side starts as the page opened; each keeps its own.
        self.browser.click("#ab")
        self.assertEqual([self.browser.evaluate(size), self.text("ab-side")], ["6.5", "B"])
        self.browser.press("#control-size", "PageDown", 2)
        self.browser.click("#ab")
        self.assertEqual([self.browser.evaluate(size), self.text("ab-side")], [hall, "A"])
        self.browser.click("#ab")
        self.assertEqual(self.browser.evaluate(size), "4.5")
        self.browser.click("#reset")
        self.assertEqual(self.browser.evaluate("location.hash"), "")
        self.assertEqual(self.browser.evaluate(size), "5")
        # Undo and redo take the side with the settings: a switch undone is
        # switched back, and neither side is lost.
        self.load()
        self.browser.evaluate("document.getElementById('control-size').value = 5.4")
        self.browser.press("#control-size", "ArrowRight", 1)
        heard = lambda: [self.browser.evaluate(size), self.text("ab-side"),  # noqa: E731
                         self.browser.evaluate("document.getElementById('ab').getAttribute('aria-pressed')")]
        for button, shown in (("#ab", ["5", "B", "true"]), ("#undo", ["5.5", "A", "false"]),
                              ("#ab", ["5", "B", "true"]), ("#ab", ["5.5", "A", "false"]),
                              ("#undo", ["5", "B", "true"]), ("#undo", ["5.5", "A", "false"]),
                              ("#redo", ["5", "B", "true"]), ("#ab", ["5.5", "A", "false"])):
            with self.subTest(button=button, shown=shown):
                self.browser.click(button)
                self.assertEqual(heard(), shown)
        # A preset of one's own, there after a reload.
        self.browser.click("#preset-4")
        self.browser.press("#control-damp", "ArrowLeft", 1)
        fragment = self.browser.evaluate("location.hash")
        self.browser.evaluate("document.getElementById('preset-name').value = 'Dark room'")
        self.browser.click("#save-preset")
        self.load()
        self.browser.click("#user-presets button:first-child")
        self.assertEqual(self.browser.evaluate("location.hash"), fragment)
        self.assertEqual(self.browser.evaluate("document.querySelector('#user-presets button').textContent"),
                         "Dark room")
        self.browser.click("#user-presets button:nth-child(2)")
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('#user-presets button').length"), 0)

    def meters(self):
        """Each meter as a screen reader meets it: its range, value and
        words, and its clip light's name."""
        return self.browser.evaluate(
            "Array.from(document.querySelectorAll('[role=meter]')).map((m) => ['aria-valuemin', 'aria-valuemax',"
            " 'aria-valuenow', 'aria-valuetext'].map((a) => m.getAttribute(a))"
            ".concat([m.parentNode.querySelector('.clip').getAttribute('aria-label')]))")

    def set_value(self, id_, value):
        self.browser.evaluate("(() => { const e = document.getElementById(%s); e.value = %s;"
                              " e.dispatchEvent(new Event('change', {bubbles: true})); return true; })()"
                              % (json.dumps(id_), json.dumps(value)))

    def reported_decay(self, name, options):
        report = self.path("report-" + name)
        subprocess.run([AUDITION, "--impulse", "--ir-report", report, "--quiet"] + options, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(report, "ir.json")) as f:
            left = json.load(f)["channels"][0]
        return "T20 %.2f s, T30 %.2f s" % (left["T20"]["seconds"], left["T30"]["seconds"])

    def test_the_page_fits_a_phone(self):
        phone = self.BROWSER(os.path.join(self.work.name, "phone"), width=390, height=844)
        try:
            self.browser, desktop = phone, self.browser
            self.load()
            self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollWidth"),
                                 self.browser.evaluate("window.innerWidth"))
            small = self.browser.evaluate(
                "Array.from(document.querySelectorAll('input[type=checkbox], button, select'))"
                ".filter((e) => e.getBoundingClientRect().height < 20).map((e) => e.id)")
            self.assertEqual(small, [])
        finally:
            self.browser = desktop
            phone.close()


class LivePlay:
    """The cases of a browser that plays to a sound device of its own."""

    def test_playing_runs_the_instance_and_reopens_it_only_for_other_channels(self):
        self.load()
        self.browser.click("#play")
        self.assertIn(self.browser.wait_for(
            "['running', 'winding down'].find(s => s === document.getElementById('life').textContent)"),
            ("running", "winding down"))
        for material in ("clicks", "impulse", "chord"):
            self.browser.evaluate("(() => { const s = document.getElementById('material'); s.value = %r;"
                                  " s.dispatchEvent(new Event('change')); return true; })()" % material)
        mono = self.path("mono.wav")
        web_render_test.write_wav(mono, "pcm16", 1, 4000)
        self.browser.choose_file("#file", mono)
        self.browser.wait_for("VeskPage.opened >= 2")
        # Time for any later opening to be told.
        self.browser.evaluate("new Promise((done) => setTimeout(done, 500))")
        self.assertEqual(self.browser.evaluate("VeskPage.opened"), 2)


    def test_play_stop_loop_and_presets_as_a_user_uses_them(self):
        self.load()
        self.browser.click("#play")
        self.browser.wait_for("document.body.dataset.transport === 'playing'")
        # A preset while playing: the same instance plays on.
        self.browser.click("#preset-1")
        self.assertEqual(self.browser.evaluate("document.body.dataset.transport"), "playing")
        # Loop unticked while playing: the source plays to its end, once.
        self.browser.click("#loop")
        self.assertEqual(self.browser.evaluate("document.body.dataset.transport"), "playing")
        self.browser.wait_for("document.body.dataset.transport !== 'playing'", 20)
        self.settled()
        self.assertIn(self.text("life"), ("asleep", "idle watching"))
        # Ticked while stopped and asleep: nothing starts.
        self.browser.click("#loop")
        self.browser.evaluate("new Promise((done) => setTimeout(() => done(true), 300))")
        self.assertEqual(self.browser.evaluate("document.body.dataset.transport"), "stopped")
        # Play again after sleep: the same instance wakes and sounds.
        self.browser.click("#play")
        self.browser.wait_for("document.body.dataset.transport === 'playing' &&"
                              " Number(document.getElementById('peak-0').textContent) > -60", 20)
        self.assertEqual(self.browser.evaluate("[VeskPage.transport().made, VeskPage.opened]"), [1, 1])
        self.browser.click("#stop")
        self.settled()

    def test_presses_in_every_order_leave_one_node_heard_after_play_and_silent_after_stop(self):
        # Each way of pressing ends as its last press says: after Play, one
        # node, sounding; after Stop, silence and a suspended context, the
        # page costing nothing. Stop first comes while the instance is
        # being made, on a fresh page; last, while the context is resuming.
        self.load()
        self.tap_nodes()
        play = "document.getElementById('play').click();"
        stop = "document.getElementById('stop').click();"
        sleep = "await new Promise((done) => setTimeout(done, %d));"
        presses = [("stop while making", play + sleep % 30 + stop, False),
                   ("ten plays", play * 10, True)]
        presses += [("play, stop %d ms apart" % ms, play + sleep % ms + stop, False) for ms in range(1, 11)]
        presses += [("stop while resuming", play + "setTimeout(() => { %s }, 0);" % stop + sleep % 300, False)]
        for name, pressed, playing in presses:
            with self.subTest(presses=name):
                self.browser.evaluate("(async () => { %s return true; })()" % pressed)
                if playing:
                    self.browser.wait_for("document.body.dataset.transport === 'playing'", 20)
                    self.browser.wait_for(self.HEARD + " > 0.01", 20)
                    self.browser.click("#stop")
                self.settled()
                self.browser.wait_for("VeskPage.opened === 1", 20)
                self.assertEqual(self.browser.evaluate("tapped.length"), 1)
                # Over a while: a resumption that resolves late is suspended
                # too, and stays so.
                self.browser.evaluate("new Promise((done) => setTimeout(() => done(true), 1000))")
                self.assertEqual(self.browser.evaluate("[VeskPage.transport().context.state,"
                                                       " document.body.dataset.transport]"), ["suspended", "stopped"])
                self.assertIn(self.text("life"), ("not playing", "asleep", "idle watching"))
                # Nothing a user hears: below -100 dBFS.
                self.assertLess(self.browser.evaluate(self.HEARD), 1e-5)

    def test_a_node_that_never_opens_is_said_and_a_later_play_starts_anew(self):
        # An audio thread that says nothing, or says an error, in place of
        # opening its instance: Play says why and stops; the next Play makes
        # a node that plays.
        for failing, words in (("{}", "did not start the instance within"),
                               ("{error: 'the engine would not load'}", "the engine would not load")):
            with self.subTest(words=words):
                self.load()
                self.browser.evaluate(
                    "(() => { const Real = AudioWorkletNode, answer = %s;"
                    " window.AudioWorkletNode = class extends Real { get port() {"
                    "   const port = {postMessage() {}};"
                    "   Object.defineProperty(port, 'onmessage', {set(heard) { if (answer.error)"
                    "     setTimeout(() => heard({data: {type: 'error', text: answer.error}}), 10); }});"
                    "   return port; } };"
                    " window.RealAudioWorkletNode = Real; return true; })()" % failing)
                self.browser.click("#play")
                self.assertIn(words, self.browser.wait_for(
                    "document.body.dataset.transport === 'stopped' &&"
                    " document.getElementById('message').textContent", 20))
                self.assertIn("Playing failed", self.text("message"))
                self.browser.evaluate("window.AudioWorkletNode = RealAudioWorkletNode")
                self.browser.click("#play")
                self.browser.wait_for("document.body.dataset.transport === 'playing'", 20)
                self.assertEqual(self.browser.evaluate("VeskPage.opened"), 1)
                self.browser.click("#stop")
                self.settled()

    def test_a_file_at_another_rate_dropped_while_playing_plays(self):
        # Loud enough that the meters cannot mistake it for the chord.
        loud = self.path("loud-48k.wav")
        frames = 48000
        words = [struct.pack("<h", int(32000 * math.sin(i * 0.05))) for i in range(frames)]
        data = b"".join(w + w for w in words)
        with open(loud, "wb") as f:
            f.write(struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 2, 48000,
                                48000 * 4, 4, 16, b"data", len(data)) + data)
        self.load()
        self.browser.click("#play")
        self.browser.wait_for("document.getElementById('life').textContent === 'running'")
        self.browser.drop_file("#controls", loud)
        self.browser.wait_for("document.getElementById('source-name').textContent.includes('loud-48k.wav')")
        self.browser.wait_for("Number(document.getElementById('peak-0').textContent) > -3", 20)
        # And back to a built-in source at the page's rate: the meters move
        # again (their last reading is wiped first, so an old one cannot pass).
        self.browser.evaluate("document.getElementById('peak-0').textContent = 'none'")
        self.browser.evaluate("(() => { const s = document.getElementById('material'); s.value = 'chord';"
                              " s.dispatchEvent(new Event('change')); return true; })()")
        self.browser.wait_for("document.getElementById('source-name').textContent.includes('Plucked chord')")
        self.browser.wait_for("Number(document.getElementById('peak-0').textContent) > -40", 20)


def browser_cases(browser):
    bases = (Page, LivePlay) if browser.plays_live else (Page,)
    return type(browser.name.capitalize(), bases + (unittest.TestCase,), {"BROWSER": browser})


def presets():
    """The factory presets, from the table the page is built with."""
    with open(os.path.join(os.path.dirname(PAGE), "presets.json")) as f:
        return json.load(f)


def hall_preset():
    return next(p for p in presets() if p["fragment"] == "hall")["values"]


for _browser in BROWSERS:
    globals()[_browser.name.capitalize()] = browser_cases(_browser)


if __name__ == "__main__":
    ROOT, AUDITION, WEB = sys.argv[1:4]
    web_render_test.ROOT, web_render_test.AUDITION = ROOT, AUDITION
    PAGE = os.path.join(os.path.abspath(WEB), "web", "vesk-reverb-web.html")
    if not os.path.exists(PAGE):
        print("skipped: no web page in " + WEB)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1])
