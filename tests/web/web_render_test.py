"""The web edition renders and refuses what vesk-audition renders and
refuses, bit for bit and word for word, under Node through the script with
SIMD engines and the one with the reference alone:
- a table of settings (the impulse an address names, at every depth the
  page writes) hashes as vesk-audition's output at the same --bits;
- WAV files of every kind vesk-audition reads (float with signalling and
  quiet NaNs, infinities, subnormals and minus zero; 8-, 16-, 24- and 32-bit
  integers, 64-bit float, A-law, mu-law, extensible), bypassed (Mix -5 V)
  so that the render is the file's samples as read, and reverberated;
- random samples, clipped and rounded to 16 and 24 bits as vesk-audition
  clips and rounds them;
- settings past vesk-audition's limits and files it cannot read are
  refused in its words.
Skipped (exit 77) without the web build.

Usage: web_render_test.py SOURCE_DIR VESK_AUDITION WEB_BUILD_DIR
"""
import hashlib
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from wav_data import wav_data  # noqa: E402

ROOT = AUDITION = WEB = None

# Settings as the page's address writes them (each key is also the
# vesk-audition option of the same name).
SETTINGS = [
    "",
    "bits=16",
    "bits=24&size=9&mix=5",
    "size=7&mode=gated&gate=0:5,0.1:0&block=128&bits=16",
    "width=1&damp=9&mix=2&block=100",
    "sleep=no&block=100&call=37",
    "size=10&width=0&damp=0&mix=5",
    "size=0&width=10&damp=10&mix=-4.9&bits=16",
    "mix=-5",
    "mode=freeze&gate=0:5,0.2:0",
    "mode=gated&gate=0:2.5,0.3:-1,0.4:7&size=8&block=64",
    "block=4096&rate=48000&tail=1.5",
    "rate=22050&size=12&damp=-3&bits=24",
    "block=1048576&tail=0.2",
]

SNAN, QNAN_PAYLOAD = 0x7F800001, 0xFFC12345


def float_word(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def material(i, channel):
    return 0.6 * math.sin(i * (0.05 + 0.01 * channel)) * math.exp(-i / 3000.0)


def special_words(i, channel):
    """Every kind of float a file may hold, among plucks."""
    special = {40: SNAN, 41: QNAN_PAYLOAD, 90: float_word(float("inf")), 91: float_word(float("-inf")),
               150: float_word(1e-40), 151: 0x80000000}
    return special.get(i + channel, float_word(material(i, channel)))


def mulaw(value):
    """A mu-law code for a sample, so that the file uses many of them."""
    return int((value + 1) * 127.5) & 0xFF


# (tag, bits, container bytes, the bytes of frame i channel c)
ENCODINGS = {
    "float32": (3, 32, 4, lambda i, c: struct.pack("<I", special_words(i, c))),
    "float64": (3, 64, 8, lambda i, c: struct.pack("<d", material(i, c) * 1.7) if i % 97 else
                struct.pack("<Q", 0x7FF4000000000001 + i)),
    "pcm8": (1, 8, 1, lambda i, c: bytes([int(128 + 127 * material(i, c))])),
    "pcm16": (1, 16, 2, lambda i, c: struct.pack("<h", int(material(i, c) * 32767))),
    "pcm24": (1, 24, 3, lambda i, c: struct.pack("<i", int(material(i, c) * 8388607))[:3]),
    "pcm32": (1, 32, 4, lambda i, c: struct.pack("<i", int(material(i, c) * 2147483647) | 0x7F)),
    "pcm12": (1, 12, 2, lambda i, c: struct.pack("<h", int(material(i, c) * 2047) << 4)),
    "alaw": (6, 8, 1, lambda i, c: bytes([mulaw(material(i, c)) ^ 0x2A])),
    "mulaw": (7, 8, 1, lambda i, c: bytes([mulaw(material(i, c))])),
    "extensible": (0xFFFE, 16, 2, lambda i, c: struct.pack("<h", int(material(i, c) * 32767))),
}
SUBFORMAT_PCM = struct.pack("<HHI", 22, 16, 3) + struct.pack("<I", 1) + bytes.fromhex("000010008000" "00aa00389b71")


def wav_bytes(tag, bits, width, channels, rate, frames, sample, data_size=None):
    data = b"".join(sample(i, c) for i in range(frames) for c in range(channels))
    fmt = struct.pack("<HHIIHH", tag, channels, rate, (rate * width * channels) & 0xFFFFFFFF, width * channels, bits)
    if tag == 0xFFFE:
        fmt += SUBFORMAT_PCM
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack(
        "<I", len(data) if data_size is None else data_size) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write_wav(path, encoding, channels, frames, rate=44100):
    tag, bits, width, sample = ENCODINGS[encoding]
    with open(path, "wb") as f:
        f.write(wav_bytes(tag, bits, width, channels, rate, frames, sample))


def audition_command(fragment, output, source=None):
    command = [AUDITION, source if source else "--impulse", "--quiet", "--force"]
    bits = "32f"
    for part in filter(None, fragment.split("&")):
        key, value = part.split("=", 1)
        if key == "bits":
            bits = value
        else:
            command += ["--" + key, value]
    return command + ["--bits", bits, output]


def audition_hash(fragment, output, source=None):
    subprocess.run(audition_command(fragment, output, source), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    bits = dict(p.split("=", 1) for p in filter(None, fragment.split("&"))).get("bits", "32f")
    samples = wav_data(output).samples
    frame_bytes = {"16": 4, "24": 6, "32f": 8}[bits]
    return "vesk-web: frames %d sha256 %s" % (len(samples) // frame_bytes, hashlib.sha256(samples).hexdigest())


def audition_refusal(fragment, output, source=None):
    """vesk-audition's one line of why, as the page words it: its settings
    named as the address names them."""
    result = subprocess.run(audition_command(fragment, output, source), capture_output=True, text=True)
    assert result.returncode != 0, "vesk-audition took " + fragment
    line = result.stderr.strip().splitlines()[-1]
    line = line.replace("vesk-audition: ", "").replace(" (see --help)", "").replace("--", "")
    if source:
        line = line.replace("cannot read %s: " % source, "").replace(source + " ", "")
    return line


def web_line(script, fragment, source=None):
    result = subprocess.run(
        ["node", os.path.join(ROOT, "tests", "web", "render_cli.js"), script, os.path.join(ROOT, "web"), fragment]
        + ([source] if source else []), check=True, capture_output=True, text=True)
    return result.stdout.strip()


def scripts():
    return [(variant, os.path.join(WEB, "web", "vesk-web-%s.js" % variant)) for variant in ("simd", "plain")]


class WebRender(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.folder = self.work.name

    def tearDown(self):
        self.work.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def assert_renders_as_audition(self, fragment, source=None):
        expected = audition_hash(fragment, self.path("expected.wav"), source)
        for variant, script in scripts():
            with self.subTest(fragment=fragment, input=os.path.basename(source or "impulse"), variant=variant):
                self.assertEqual(web_line(script, fragment, source), expected)

    def test_settings_render_as_vesk_audition_at_every_depth(self):
        for fragment in SETTINGS:
            self.assert_renders_as_audition(fragment)

    def test_every_kind_of_wav_file_reaches_the_module_as_vesk_audition_reads_it(self):
        for encoding in ENCODINGS:
            for channels in (1, 2):
                source = self.path("%s-%d.wav" % (encoding, channels))
                write_wav(source, encoding, channels, 3000)
                self.assert_renders_as_audition("mix=-5&tail=0", source)
        source = self.path("float32-2.wav")
        for fragment in ("size=7&mode=gated&gate=0:5,0.03:0&block=128", "bits=16&damp=9", "mix=-5&bits=24"):
            self.assert_renders_as_audition(fragment, source)

    def test_random_samples_clip_and_round_as_vesk_audition_writes_them(self):
        generator = random.Random(33)
        edges = [k / 65536 for k in range(-66000, 66000, 7)] + [1.0, -1.0, 32767.5 / 32768, -32768.5 / 32768]
        words = [float_word(v) for v in edges] + [generator.getrandbits(32) for _ in range(30000)]
        words += [float_word(generator.uniform(-1.3, 1.3)) for _ in range(30000)]
        words += [SNAN, QNAN_PAYLOAD, float_word(float("inf")), float_word(float("-inf"))]
        source = self.path("random.wav")
        frames = len(words) // 2
        with open(source, "wb") as f:
            f.write(wav_bytes(3, 32, 4, 2, 44100, frames, lambda i, c: struct.pack("<I", words[2 * i + c])))
        for bits in ("16", "24"):
            self.assert_renders_as_audition("mix=-5&tail=0&bits=" + bits, source)

    def test_what_vesk_audition_refuses_is_refused_in_its_words(self):
        fragments = ["block=2000000", "block=0", "rate=1000000000", "rate=0.4", "call=2000&block=1000",
                     "size=big", "mode=loud", "sleep=maybe", "gate=1", "gate=-1:5", "tail=4000", "bits=8"]
        for fragment in fragments:
            expected = audition_refusal(fragment, self.path("refused.wav"))
            for variant, script in scripts():
                with self.subTest(fragment=fragment, variant=variant):
                    self.assertEqual(web_line(script, fragment), "vesk-web: refused " + expected)
        pcm = ENCODINGS["pcm16"][3]
        whole = wav_bytes(1, 16, 2, 1, 44100, 10, pcm)
        files = {
            "truncated.wav": whole[:30],
            "short-fmt.wav": whole[:16] + struct.pack("<I", 14) + whole[20:34] + whole[36:],
            "data-first.wav": b"RIFF" + struct.pack("<I", 4 + 28 + 24) + b"WAVE" + whole[36:] + whole[12:36],
            "huge-rate.wav": wav_bytes(1, 16, 2, 1, 4294967295, 10, pcm),
            "no-rate.wav": wav_bytes(1, 16, 2, 1, 0, 10, pcm),
            "no-channels.wav": wav_bytes(1, 16, 2, 0, 44100, 10, pcm),
            "surround.wav": wav_bytes(1, 16, 2, 3, 44100, 10, pcm),
            "40-bit.wav": wav_bytes(1, 40, 5, 1, 44100, 10, lambda i, c: b"\0" * 5),
            "16-bit-float.wav": wav_bytes(3, 16, 2, 1, 44100, 10, pcm),
        }
        for name, content in files.items():
            source = self.path(name)
            with open(source, "wb") as f:
                f.write(content)
            expected = audition_refusal("", self.path("refused.wav"), source)
            for variant, script in scripts():
                with self.subTest(file=name, variant=variant):
                    self.assertEqual(web_line(script, "", source), "vesk-web: refused " + expected)


if __name__ == "__main__":
    ROOT, AUDITION, WEB = sys.argv[1:4]
    if not os.path.exists(os.path.join(WEB, "web", "vesk-web-simd.js")):
        print("skipped: no web build in " + WEB)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1])
