"""The web edition renders what vesk-audition renders, bit for bit: for each
case of a table of settings and inputs (the impulse that a page's address
names, or a WAV file as the page reads it: 32-bit float with NaN, infinity,
subnormals and minus zero, 24-bit, mono 16-bit), rendered under Node through
the script with SIMD engines and through the one with the reference alone,
hashes as vesk-audition --bits 32f's output with the same settings and
input. Skipped (exit 77) without the web build.

Usage: web_render_test.py SOURCE_DIR VESK_AUDITION WEB_BUILD_DIR
"""
import hashlib
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from wav_data import wav_data  # noqa: E402

ROOT = AUDITION = WEB = None

# Settings as the page's address writes them (each key is also the
# vesk-audition option of the same name), and the input: the impulse, or a
# file of FILES.
CASES = [
    ("", None),
    ("size=7&mode=gated&gate=0:5,0.1:0&block=128", "wild-float.wav"),
    ("width=1&damp=9&mix=2&block=100", "stereo-24.wav"),
    ("sleep=no", "mono-16.wav"),
    ("size=10&width=0&damp=0&mix=5", None),
    ("size=0&width=10&damp=10&mix=-4.9", None),
    ("mix=-5", None),
    ("mode=freeze&gate=0:5,0.2:0", None),
    ("mode=gated&gate=0:5,0.5:0&block=64", None),
    ("mode=gated&gate=0:2.5,0.3:-1,0.4:7&size=8", None),
    ("sleep=no&block=100", None),
    ("block=4096&rate=48000", None),
    ("rate=22050&size=12&damp=-3", None),
]


def sample_bytes(bits, value):
    if bits == 16:
        return struct.pack("<h", value)
    return struct.pack("<i", value)[:3]


def write_wav(path, form, bits, channels, frames):
    """Plucks and, for floats, every kind of sample a file may hold."""
    data = b""
    for i in range(frames):
        for channel in range(channels):
            value = 0.6 * math.sin(i * (0.05 + 0.01 * channel)) * math.exp(-i / 3000.0)
            if form == 3:
                special = {40: float("nan"), 90: float("inf"), 91: float("-inf"), 150: 1e-40, 151: -0.0}
                data += struct.pack("<f", special.get(i + channel, value))
            else:
                data += sample_bytes(bits, int(value * (1 << (bits - 1))))
    width = bits // 8
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, form, channels,
                         44100, 44100 * width * channels, width * channels, bits, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


FILES = {"wild-float.wav": (3, 32, 2), "stereo-24.wav": (1, 24, 2), "mono-16.wav": (1, 16, 1)}


def audition_hash(fragment, output, source=None):
    command = [AUDITION, source if source else "--impulse", "--bits", "32f", "--quiet"]
    for part in filter(None, fragment.split("&")):
        key, value = part.split("=", 1)
        command += ["--" + key, value]
    command.append(output)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    samples = wav_data(output).samples
    return "vesk-web: frames %d sha256 %s" % (len(samples) // 8, hashlib.sha256(samples).hexdigest())


def web_line(script, fragment, source=None):
    result = subprocess.run(
        ["node", os.path.join(ROOT, "tests", "web", "render_cli.js"), script, os.path.join(ROOT, "web"), fragment]
        + ([source] if source else []), check=True, capture_output=True, text=True)
    return result.stdout.strip()


class WebRender(unittest.TestCase):
    def test_every_case_hashes_as_vesk_audition(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, (form, bits, channels) in FILES.items():
                write_wav(os.path.join(folder, name), form, bits, channels, 4000)
            for number, (fragment, name) in enumerate(CASES):
                source = os.path.join(folder, name) if name else None
                expected = audition_hash(fragment, os.path.join(folder, "%d.wav" % number), source)
                for variant in ("simd", "plain"):
                    with self.subTest(fragment=fragment, input=name or "impulse", variant=variant):
                        script = os.path.join(WEB, "web", "vesk-web-%s.js" % variant)
                        self.assertEqual(web_line(script, fragment, source), expected)


if __name__ == "__main__":
    ROOT, AUDITION, WEB = sys.argv[1:4]
    if not os.path.exists(os.path.join(WEB, "web", "vesk-web-simd.js")):
        print("skipped: no web build in " + WEB)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1])
