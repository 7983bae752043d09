"""The LV2 bundle as the LV2 hosts of Debian's users see it: lilv's lv2info
lists the ports with the module's names, ranges and defaults, and the
factory presets; lv2apply, ecasound and lv2file render the same bits as
vesk-audition driving the module the same way (the same call length, the
inputs' statuses reported as the LV2 edition reports them), presets
included; an instance fed silence asks for sleep from the start.

Usage: host_tools_test.py BUILD_DIR PLUGIN_URI
"""
import atexit
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from wav_data import wav_data  # noqa: E402

BUILD = URI = None

# (name, minimum, maximum, default) in the module's pin order.
PORTS = [
    ("L In (mono)", None, None, None),
    ("R In", None, None, None),
    ("L Out", None, None, None),
    ("R Out", None, None, None),
    ("Gate", 0.0, 10.0, 0.0),
    ("Size", 0.1, 9.8, 5.0),
    ("Width", 0.1, 9.8, 5.0),
    ("Damp", 0.1, 10.0, 5.0),
    ("Mix", -5.0, 5.0, 0.0),
    ("Mode", 0.0, 2.0, 0.0),
    ("Use Sleep Mode?", 0.0, 1.0, 1.0),
]


_LV2_PATH = None


def environment():
    """The hosts search a folder that holds the bundle and nothing else."""
    global _LV2_PATH
    if _LV2_PATH is None:
        _LV2_PATH = tempfile.mkdtemp()
        atexit.register(shutil.rmtree, _LV2_PATH, True)
        os.symlink(os.path.join(BUILD, "vesk-reverb.lv2"), os.path.join(_LV2_PATH, "vesk-reverb.lv2"))
    return dict(os.environ, LV2_PATH=_LV2_PATH)


# The plug-in runs the module in blocks of this many samples, splitting
# longer runs into calls of this length.
BLOCK = 64


def audition(source_wav, output, run, flags):
    """vesk-audition as the LV2 edition drives the module for runs of `run`
    frames: its block size, its calls, its input statuses."""
    command = [os.path.join(BUILD, "vesk-audition"), source_wav, output, "--block", str(BLOCK),
               "--call", str(min(run, BLOCK)), "--input-status", "held", "--tail", "0"] + flags
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("vesk-audition failed: " + result.stderr)
    return result.stdout


def first_difference(ours, theirs):
    if len(ours) != len(theirs):
        return "lengths %d and %d" % (len(ours), len(theirs))
    return next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), None)


def lv2info():
    result = subprocess.run(["lv2info", URI], capture_output=True, text=True, env=environment())
    if result.returncode != 0:
        raise AssertionError("lv2info failed: " + result.stderr[-2000:])
    return result.stdout


def parse_ports(text):
    ports, current = {}, None
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("Port ") and stripped.endswith(":"):
            current = ports.setdefault(int(stripped[5:-1]), {})
        elif current is not None and ":" in stripped:
            key, _, value = stripped.partition(":")
            current.setdefault(key.strip(), value.strip())
    return ports


def write_float_wav(path, rate, channels):
    frames = len(channels[0])
    data = b"".join(struct.pack("<%df" % len(channels), *(c[i] for c in channels)) for i in range(frames))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3,
                         len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32,
                         b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_wav_words(path):
    """The sample words of a WAV file, frame by frame, as 32-bit patterns."""
    wav = wav_data(path)
    if wav.form != 3 and not (wav.form == 0xFFFE and wav.fmt_size >= 40):
        raise AssertionError("%s is not 32-bit float" % path)
    words = struct.unpack("<%dI" % (len(wav.samples) // 4), wav.samples)
    return [words[i:i + wav.channels] for i in range(0, len(words), wav.channels)]


def plucked_notes(rate, seconds, phase=0.0):
    """A few decaying plucks, the kind of material a reverb is for."""
    import math
    samples = [0.0] * int(rate * seconds)
    for start, frequency in ((0.0, 196.0), (0.35, 293.7), (0.7, 392.0), (1.0, 246.9)):
        first = int(start * rate)
        for i in range(int(0.3 * rate)):
            if first + i < len(samples):
                t = i / rate
                samples[first + i] += 0.4 * math.exp(-9.0 * t) * math.sin(2 * math.pi * frequency * t + phase)
    return [struct.unpack("<f", struct.pack("<f", s))[0] for s in samples]


class Lv2Info(unittest.TestCase):
    def test_lists_the_plugin_with_the_modules_ports(self):
        text = lv2info()
        self.assertIn("Name:              Vesk-Reverb", text)
        ports = parse_ports(text)
        self.assertEqual(sorted(ports), list(range(len(PORTS))))
        for index, (name, low, high, default) in enumerate(PORTS):
            with self.subTest(port=name):
                port = ports[index]
                self.assertEqual(port.get("Name"), name)
                if low is not None:
                    self.assertAlmostEqual(float(port["Minimum"]), low, places=5)
                    self.assertAlmostEqual(float(port["Maximum"]), high, places=5)
                    self.assertAlmostEqual(float(port["Default"]), default, places=5)

    def test_names_the_modes_and_the_sleep_setting(self):
        text = lv2info()
        for label in ('0 = "Normal"', '1 = "Freeze"', '2 = "Gated"', '0 = "No"', '1 = "Yes"'):
            self.assertIn(label, text)


def lv2apply(controls):
    """lv2apply runs one frame per call."""
    def command(wav, out):
        argv = ["lv2apply", "-i", wav, "-o", out]
        for symbol, value in controls.items():
            argv += ["-c", symbol, value]
        return argv + [URI]
    return command


def lv2file(*options):
    """lv2file runs 512 frames per call."""
    return lambda wav, out: ["lv2file", "-i", wav, "-o", out, *options, URI]


def ecasound(ports):
    """ecasound runs the plug-in in place, 1024 frames per call."""
    return lambda wav, out: ["ecasound", "-q", "-f:f32_le,2,44100", "-i", wav, "-o", out,
                             "-elv2:%s,%s" % (URI, ports)]


def render_both(work, source, host, run, flags):
    """The source through a host and through vesk-audition told the same:
    both renders as sample words, and the audition's summary."""
    wav = os.path.join(work, "in.wav")
    write_float_wav(wav, 44100, source)
    rendered = os.path.join(work, "host.wav")
    result = subprocess.run(host(wav, rendered), capture_output=True, text=True, env=environment())
    if result.returncode != 0:
        raise AssertionError("the host failed: " + (result.stdout + result.stderr)[-2000:])
    auditioned = os.path.join(work, "audition.wav")
    summary = audition(wav, auditioned, run, flags)
    return read_wav_words(rendered), read_wav_words(auditioned), summary


def plucks(channels, seconds=1.5):
    return [plucked_notes(44100, seconds, phase=float(c)) for c in range(channels)]


class Presets(unittest.TestCase):
    """The factory presets as lilv lists them, by this test's own statement
    of the presets."""

    PRESETS = [
        ("Small room", ["--size", "2.5", "--width", "6", "--damp", "6", "--mix", "0"]),
        ("Hall", ["--size", "7.5", "--width", "8.5", "--damp", "3.5", "--mix", "0.5"]),
        ("Long dark tail", ["--size", "9.5", "--width", "7", "--damp", "9", "--mix", "1"]),
        ("Frozen pad", ["--size", "9", "--width", "9.8", "--damp", "2", "--mix", "1",
                        "--mode", "freeze"]),
        ("Gated drum room", ["--size", "6", "--width", "5", "--damp", "4", "--mix", "1",
                             "--mode", "gated", "--gate", "0:10"]),
    ]

    def test_lv2info_lists_every_preset(self):
        text = lv2info()
        for label, _ in self.PRESETS:
            self.assertIn(label, text)


class HostsMatchTheAudition(unittest.TestCase):
    """Debian's LV2 hosts render bit for bit what vesk-audition renders when
    told the same controls and calls, the inputs' statuses reported as the
    LV2 edition reports them; each factory preset, loaded by lv2file, sets
    the controls it promises. Levels stay under full scale: the hosts clamp
    what they write."""

    CASES = [
        ("lv2apply, mono, controls away from their defaults", 1, 1,
         lv2apply({"size": "8", "width": "2.5", "damp": "1.5", "mix": "2.5"}),
         ["--size", "8", "--width", "2.5", "--damp", "1.5", "--mix", "2.5"]),
        ("lv2apply, mono, Gated with the gate open", 1, 1,
         lv2apply({"mode": "2", "gate": "7.5", "size": "9", "mix": "1"}),
         ["--size", "9", "--mix", "1", "--mode", "gated", "--gate", "0:7.5"]),
        ("lv2apply, stereo, Freeze with the gate low", 2, 1,
         lv2apply({"mode": "1", "damp": "7.5", "mix": "-2.5"}),
         ["--damp", "7.5", "--mix", "-2.5", "--mode", "freeze"]),
        ("ecasound, in place", 2, 1024, ecasound("0,6,3,3,1,0,1"),
         ["--size", "6", "--width", "3", "--damp", "3", "--mix", "1"]),
        ("lv2file", 2, 512, lv2file("-p", "size:6", "-p", "width:3", "-p", "damp:3", "-p", "mix:1"),
         ["--size", "6", "--width", "3", "--damp", "3", "--mix", "1"]),
    ] + [("lv2file, preset " + label, 2, 512, lv2file("-P", label), flags) for label, flags in Presets.PRESETS]

    def test_renders_bit_for_bit_what_the_audition_renders(self):
        for what, channels, run, host, flags in self.CASES:
            with self.subTest(case=what), tempfile.TemporaryDirectory() as work:
                source = plucks(channels)
                ours, theirs, _ = render_both(work, source, host, run, flags)
                self.assertEqual(len(ours), len(source[0]))
                self.assertTrue(any(frame != (0, 0) for frame in ours))
                self.assertIsNone(first_difference(ours, theirs), "first differing frame")


def speech(work, rate):
    """A spoken sentence from espeak-ng, peaking 3 dB below full scale, as
    32-bit floats; None where espeak-ng is missing."""
    import wave
    spoken = os.path.join(work, "spoken.wav")
    try:
        subprocess.run(["espeak-ng", "-s", "150", "-w", spoken,
                        "Every preset should sound like its name, and never clip a voice."],
                       check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    with wave.open(spoken) as f:
        frames = f.readframes(f.getnframes())
        source_rate = f.getframerate()
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
    # Two seconds of room after the voice, at the rate it came with.
    samples = list(samples) + [0] * (2 * source_rate)
    scale = 10 ** (-3 / 20) / max(abs(v) for v in samples)
    voice = [struct.unpack("<f", struct.pack("<f", v * scale))[0] for v in samples]
    return source_rate, voice


class PresetsOnSpeech(unittest.TestCase):
    """Each factory preset, applied to a fresh instance and played a voice
    that peaks at -3 dBFS, is a reverberation (not the voice scaled) and
    stays within full scale."""

    def test_every_preset_reverberates_a_voice_without_clipping(self):
        with tempfile.TemporaryDirectory() as work:
            voice = speech(work, 22050)
            if voice is None:
                self.skipTest("espeak-ng is not installed")
            rate, dry = voice
            wav = os.path.join(work, "voice.wav")
            write_float_wav(wav, rate, [dry, dry])
            peaks = []
            for label, _ in Presets.PRESETS:
                with self.subTest(preset=label):
                    rendered = os.path.join(work, label + ".wav")
                    result = subprocess.run(["lv2file", "-i", wav, "-o", rendered, "-P", label, URI],
                                            capture_output=True, text=True, env=environment())
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    frames = read_wav_words(rendered)
                    for channel in (0, 1):
                        wet = [struct.unpack("<f", struct.pack("<I", frame[channel]))[0] for frame in frames]
                        # The part of the output that no scaling of the voice explains.
                        scale = sum(a * b for a, b in zip(wet, dry)) / sum(b * b for b in dry)
                        rest = sum((a - scale * b) ** 2 for a, b in zip(wet, dry))
                        self.assertGreater(rest / sum(a * a for a in wet), 0.1, "a scaled copy of the voice")
                        peak = max(abs(v) for v in wet)
                        self.assertLessEqual(peak, 1.0)
                        peaks.append("%s %s %.2f dBFS" % (label, "LR"[channel], 20 * math.log10(peak)))
            print("peaks on the voice: " + "; ".join(peaks))


class SilenceCostsNothing(unittest.TestCase):
    """Half a second of silence, then plucks, through lv2apply (one frame per
    call): the instance asks for sleep long before the signal, wakes at it,
    and renders what vesk-audition renders with the same statuses."""

    def test_a_silent_instance_sleeps_from_the_start_and_wakes_on_signal(self):
        silence = int(0.5 * 44100)
        with tempfile.TemporaryDirectory() as work:
            source = [[0.0] * silence + plucked_notes(44100, 1.0)]
            ours, theirs, summary = render_both(work, source, lv2apply({}), 1, [])
            life = [line.strip() for line in summary.splitlines() if line.strip().startswith("at frame")]
            asked = [int(line.split()[2]) for line in life if line.endswith("asks for sleep")]
            self.assertTrue(asked and asked[0] < silence, summary)
            woke = [int(line.split()[2]) for line in life if line.endswith("running")]
            self.assertTrue(woke and woke[-1] >= silence, summary)
            self.assertTrue(any(frame != (0, 0) for frame in ours[silence:]))
            self.assertIsNone(first_difference(ours, theirs), "first differing frame")


if __name__ == "__main__":
    BUILD, URI = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
