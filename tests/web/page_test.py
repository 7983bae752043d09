"""The web page as a user meets it, opened from file:// in headless Chromium:
- for a table of settings in the address with render=impulse, the line the
  page prints is the hash of vesk-audition --impulse --bits 32f's output
  with the same settings;
- a user drops a WAV file (with a NaN and an infinity among its samples),
  moves the Size slider, renders and downloads: the download's samples are
  vesk-audition's for that file at that Size, bit for bit; then plays it
  live, and the instance on the audio thread runs;
- the page after loading is not a blank screenshot; the decay it draws has
  the T20 and T30 of vesk-audition's report; and files it cannot use
  (not audio, empty, three channels, a rate no context runs) are refused in
  words while the page keeps working.
Skipped (exit 77) without the web build.

Usage: page_test.py SOURCE_DIR VESK_AUDITION WEB_BUILD_DIR
"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from browser import Browser  # noqa: E402
from wav_data import wav_data  # noqa: E402
import web_render_test  # noqa: E402

AUDITION = PAGE = None

IMPULSE_CASES = [
    "",
    "size=9.5&width=2&damp=8&mix=1.5",
    "mode=freeze&gate=0:5,0.3:0&sleep=no",
    "mode=gated&gate=0:5,0.2:0&block=100",
    "mix=-5&rate=48000",
]


def write_float_wav(path, left, right, rate=44100):
    data = b"".join(struct.pack("<ff", l, r) for l, r in zip(left, right))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, 2, rate,
                         rate * 8, 8, 32, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


class Page(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.browser = Browser(os.path.join(self.work.name, "profile"))

    def tearDown(self):
        self.browser.close()
        self.work.cleanup()

    def load(self, fragment=""):
        # From elsewhere: a new address that differs in its fragment alone
        # would not load the page again.
        self.browser.open("about:blank")
        self.browser.wait_for("location.href === 'about:blank'")
        self.browser.open("file://" + PAGE + ("#" + fragment if fragment else ""))
        self.browser.wait_for("document.body !== null && document.body.dataset.ready === 'yes'")

    def test_the_address_renders_the_impulse_vesk_audition_renders(self):
        for number, fragment in enumerate(IMPULSE_CASES):
            with self.subTest(fragment=fragment):
                expected = web_render_test.audition_hash(
                    fragment, os.path.join(self.work.name, "%d.wav" % number))
                self.load("render=impulse" + ("&" + fragment if fragment else ""))
                self.assertEqual(self.browser.evaluate("document.getElementById('result').textContent"), expected)
                self.assertIn(expected, self.browser.console)

    def test_a_file_opened_moved_and_rendered_downloads_what_vesk_audition_renders(self):
        source = os.path.join(self.work.name, "plucks.wav")
        frames = 22050
        left = [0.5 * math.sin(i * 0.05) * math.exp(-i / 4000) for i in range(frames)]
        right = [0.4 * math.sin(i * 0.031) * math.exp(-i / 3000) for i in range(frames)]
        left[100], right[200] = float("nan"), float("inf")
        write_float_wav(source, left, right)
        self.load()
        self.browser.drop_file("#controls", source)
        self.browser.wait_for("document.getElementById('source-name').textContent.startsWith('plucks.wav')")
        self.browser.press("#control-size", "ArrowRight", 150)
        size = self.browser.evaluate("document.getElementById('control-size').value")
        self.assertEqual(size, "6.5")
        self.assertIn("size=6.5", self.browser.evaluate("location.hash"))
        self.browser.click("#render")
        self.browser.wait_for("!document.getElementById('download').hidden")
        downloaded = os.path.join(self.work.name, "downloaded.wav")
        with open(downloaded, "wb") as f:
            f.write(bytes(self.browser.evaluate(
                "fetch(document.getElementById('download').href).then(r => r.arrayBuffer())"
                ".then(b => Array.from(new Uint8Array(b)))")))
        expected = os.path.join(self.work.name, "expected.wav")
        subprocess.run([AUDITION, source, expected, "--size", size, "--bits", "32f", "--quiet"], check=True,
                       stdout=subprocess.DEVNULL)
        self.assertEqual(wav_data(downloaded).samples, wav_data(expected).samples)

        self.browser.click("#play")
        self.assertIn(self.browser.wait_for(
            "['running', 'winding down'].find(s => s === document.getElementById('life').textContent)"),
            ("running", "winding down"))

    def test_the_page_shows_itself_and_refuses_what_is_not_audio(self):
        self.load()
        screenshot = os.path.join(self.work.name, "page.png")
        with open(screenshot, "wb") as f:
            f.write(self.browser.screenshot())
        import matplotlib.image
        pixels = matplotlib.image.imread(screenshot)
        self.assertGreater(pixels.std(), 0.05, "the page looks blank")

        # Each refused in words; the page goes on working after all of them.
        def wav(channels, rate, frames):
            data = b"\0" * (4 * channels * frames)
            return struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, channels,
                               rate, rate * 4 * channels, 4 * channels, 32, b"data", len(data)) + data
        refusals = [
            ("notes.wav", b"not a sound\n", False, "notes.wav could not be used"),
            ("empty.wav", b"", False, "empty.wav is empty"),
            ("surround.wav", wav(3, 44100, 10), False, "3 channels"),
            ("slow.wav", wav(2, 1, 10), True, "cannot play at 1 Hz"),
        ]
        for name, content, play, words in refusals:
            with self.subTest(file=name):
                path = os.path.join(self.work.name, name)
                with open(path, "wb") as f:
                    f.write(content)
                self.browser.evaluate("document.getElementById('message').textContent = ''")
                self.browser.choose_file("#file", path)
                if play:
                    self.browser.wait_for("document.getElementById('source-name').textContent.startsWith(%r)" % name)
                    self.browser.click("#play")
                self.assertIn(words, self.browser.wait_for("document.getElementById('message').textContent"))
        # The decay it draws is the one vesk-audition's report measures.
        report = os.path.join(self.work.name, "report")
        subprocess.run([AUDITION, "--impulse", "--ir-report", report, "--quiet"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(report, "ir.json")) as f:
            left = json.load(f)["channels"][0]
        self.browser.click("#draw")
        self.assertEqual(self.browser.evaluate("document.getElementById('decay').textContent"),
                         "T20 %.2f s, T30 %.2f s" % (left["T20"]["seconds"], left["T30"]["seconds"]))


if __name__ == "__main__":
    ROOT, AUDITION, WEB = sys.argv[1:4]
    web_render_test.ROOT, web_render_test.AUDITION = ROOT, AUDITION
    PAGE = os.path.join(os.path.abspath(WEB), "web", "vesk-reverb-web.html")
    if not os.path.exists(PAGE):
        print("skipped: no web page in " + WEB)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1])
