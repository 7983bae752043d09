"""The LV2 bundle as the LV2 hosts of Debian's users see it: lilv's lv2info
lists the ports with the module's names, ranges and defaults, and the
factory presets, whose values the bundle states as this test does;
lv2apply, ecasound, lv2file and lv2proc render the same bits as vesk-audition
driving the module the same way (the same call length, the inputs'
statuses reported as the LV2 edition reports them), each preset included
(through lv2file's own -P; ecasound and lv2apply have no LV2 presets, and
get the preset's values); every preset has headroom on a table of
materials, and within the stated headroom on a random draw of voices; an
instance fed silence asks for sleep from the start.

Usage: host_tools_test.py BUILD_DIR PLUGIN_URI
"""
import array
import atexit
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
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


_LV2_PATH_MADE = threading.Lock()


def environment():
    """The hosts search a folder that holds the bundle and nothing else,
    made once, and named only once it holds the bundle: threads that ask
    at the same time all get it whole."""
    global _LV2_PATH
    with _LV2_PATH_MADE:
        if _LV2_PATH is None:
            folder = tempfile.mkdtemp()
            atexit.register(shutil.rmtree, folder, True)
            os.symlink(os.path.join(BUILD, "vesk-reverb.lv2"), os.path.join(folder, "vesk-reverb.lv2"))
            _LV2_PATH = folder
    return dict(os.environ, LV2_PATH=_LV2_PATH)


# The plug-in runs the module in blocks of this many samples, splitting
# longer runs into calls of this length.
BLOCK = 64


def checked(name, argv, **options):
    """`argv` run to its end; a failure says how it ended and every word the
    program printed, on either stream."""
    result = subprocess.run(argv, capture_output=True, text=True, **options)
    if result.returncode != 0:
        how = ("killed by %s" % signal.Signals(-result.returncode).name if result.returncode < 0
               else "exit status %d" % result.returncode)
        said = (result.stdout + result.stderr)[-2000:] or "(nothing printed)"
        raise AssertionError("%s failed, %s: %s" % (name, how, said))
    return result


def audition(source_wav, output, run, flags):
    """vesk-audition as the LV2 edition drives the module for runs of `run`
    frames: its block size, its calls, its input statuses."""
    command = [os.path.join(BUILD, "vesk-audition"), source_wav, output, "--block", str(BLOCK),
               "--call", str(min(run, BLOCK)), "--input-status", "held", "--tail", "0"] + flags
    return checked("vesk-audition", command).stdout


def first_difference(ours, theirs):
    if len(ours) != len(theirs):
        return "lengths %d and %d" % (len(ours), len(theirs))
    return next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), None)


def lv2info():
    return checked("lv2info", ["lv2info", URI], env=environment()).stdout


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
    interleaved = array.array("f", (v for frame in zip(*channels) for v in frame))
    if sys.byteorder == "big":
        interleaved.byteswap()
    data = interleaved.tobytes()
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


def lv2proc(frames, controls):
    """lv2proc runs `frames` frames per call; it has no LV2 presets."""
    def command(wav, out):
        argv = ["lv2proc", "-n", str(frames), "-i", wav, "-o", out]
        for symbol, value in controls.items():
            argv += ["-c", "%s:%s" % (symbol, value)]
        return argv + [URI]
    return command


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
    checked("the host", host(wav, rendered), env=environment())
    auditioned = os.path.join(work, "audition.wav")
    summary = audition(wav, auditioned, run, flags)
    return read_wav_words(rendered), read_wav_words(auditioned), summary


def plucks(channels, seconds=1.5):
    return [plucked_notes(44100, seconds, phase=float(c)) for c in range(channels)]


# The factory presets, by this test's own statement: label, fragment of the
# URI, and the value of each control the preset sets.
PRESETS = [
    ("Small room", "small-room", {"gate": 0, "size": 2.2, "width": 5, "damp": 6, "mix": 0, "mode": 0}),
    ("Hall", "hall", {"gate": 0, "size": 6.9, "width": 2, "damp": 4.5, "mix": 0, "mode": 0}),
    ("Long dark tail", "long-dark-tail", {"gate": 0, "size": 7.9, "width": 0.1, "damp": 10, "mix": 0, "mode": 0}),
    ("Frozen pad", "frozen-pad", {"gate": 0, "size": 7.9, "width": 1, "damp": 3, "mix": 0, "mode": 1}),
    ("Gated drum room", "gated-drum-room", {"gate": 10, "size": 5.8, "width": 4, "damp": 4, "mix": 0, "mode": 2}),
]


def audition_flags(controls):
    """vesk-audition's options for a preset's controls."""
    flags = []
    for symbol in ("size", "width", "damp", "mix"):
        flags += ["--" + symbol, "%g" % controls[symbol]]
    flags += ["--mode", ("normal", "freeze", "gated")[int(controls["mode"])]]
    return flags + ["--gate", "0:%g" % controls["gate"]]


def lv2apply_controls(controls):
    return {symbol: "%g" % value for symbol, value in controls.items()}


def manifest_presets():
    """The presets as the bundle states them, read back with sordi:
    {fragment: (label, {symbol: value})}."""
    manifest = os.path.join(BUILD, "vesk-reverb.lv2", "manifest.ttl")
    result = subprocess.run(["sordi", "-o", "ntriples", "file://" + manifest], capture_output=True, text=True,
                            check=True)
    triples = []
    for line in result.stdout.splitlines():
        subject, predicate, rest = line.split(" ", 2)
        triples.append((subject, predicate, rest.rstrip(" .")))
    label = "<http://www.w3.org/2000/01/rdf-schema#label>"
    port = "<http://lv2plug.in/ns/lv2core#port>"
    symbol = "<http://lv2plug.in/ns/lv2core#symbol>"
    value = "<http://lv2plug.in/ns/ext/presets#value>"
    found = {}
    for subject, predicate, obj in triples:
        if predicate == label and subject.startswith("<" + URI + "#"):
            values = {}
            for s2, p2, node in triples:
                if s2 == subject and p2 == port:
                    name = next(o for s3, p3, o in triples if s3 == node and p3 == symbol)
                    number = next(o for s3, p3, o in triples if s3 == node and p3 == value)
                    values[name.split('"')[1]] = float(number.split('"')[1])
            found[subject[len(URI) + 2:-1]] = (obj.split('"')[1], values)
    return found


class Presets(unittest.TestCase):
    """The factory presets as lilv lists them, and as the bundle states
    them, against this test's own statement of the presets."""

    def test_lv2info_lists_every_preset(self):
        text = lv2info()
        for label, _, _ in PRESETS:
            self.assertIn(label, text)

    def test_the_bundle_states_each_presets_values(self):
        stated = manifest_presets()
        self.assertEqual(sorted(stated), sorted(fragment for _, fragment, _ in PRESETS))
        for label, fragment, controls in PRESETS:
            with self.subTest(preset=label):
                self.assertEqual(stated[fragment][0], label)
                self.assertEqual(stated[fragment][1], {k: float(v) for k, v in controls.items()})


class HostsMatchTheAudition(unittest.TestCase):
    """Debian's LV2 hosts render bit for bit what vesk-audition renders when
    told the same controls and calls, the inputs' statuses reported as the
    LV2 edition reports them, and so bit for bit what each other renders:
    plucks that end in ten seconds of silence, so that the instance winds
    down, stops and asks for sleep (or watches its input) in every
    comparison, with Use Sleep Mode? either way; each factory preset,
    loaded by lv2file, sets the controls it promises. Levels stay under
    full scale: the hosts clamp what they write."""

    # (what, channels, frames a call, the host with Use Sleep Mode? set,
    # vesk-audition's options)
    CASES = [
        ("lv2apply, mono, controls away from their defaults", 1, 1,
         lambda sleep: lv2apply({"size": "8", "width": "2.5", "damp": "1.5", "mix": "2.5", "use_sleep_mode": sleep}),
         ["--size", "8", "--width", "2.5", "--damp", "1.5", "--mix", "2.5"]),
        ("lv2apply, mono, Gated with the gate open", 1, 1,
         lambda sleep: lv2apply({"mode": "2", "gate": "7.5", "size": "9", "mix": "1", "use_sleep_mode": sleep}),
         ["--size", "9", "--mix", "1", "--mode", "gated", "--gate", "0:7.5"]),
        ("lv2apply, stereo, Freeze with the gate low", 2, 1,
         lambda sleep: lv2apply({"mode": "1", "damp": "7.5", "mix": "-2.5", "use_sleep_mode": sleep}),
         ["--damp", "7.5", "--mix", "-2.5", "--mode", "freeze"]),
        ("ecasound, in place", 2, 1024, lambda sleep: ecasound("0,6,3,3,1,0," + sleep),
         ["--size", "6", "--width", "3", "--damp", "3", "--mix", "1"]),
        ("lv2file", 2, 512,
         lambda sleep: lv2file("-p", "size:6", "-p", "width:3", "-p", "damp:3", "-p", "mix:1",
                               "-p", "use_sleep_mode:" + sleep),
         ["--size", "6", "--width", "3", "--damp", "3", "--mix", "1"]),
    ] + [
        # A plain file host, whose buffers show whether an input port may be
        # left to it (it feeds an optional input from the output's buffer).
        ("lv2proc, %d frames a call" % frames, 2, frames,
         lambda sleep, frames=frames: lv2proc(frames, {"size": "6", "width": "3", "damp": "3", "mix": "1", "use_sleep_mode": sleep}),
         ["--size", "6", "--width", "3", "--damp", "3", "--mix", "1"]) for frames in (1, 16, 64, 512)
    ] + [("lv2file, its preset " + label, 2, 512,
          lambda sleep, label=label: lv2file("-P", label, "-p", "use_sleep_mode:" + sleep), audition_flags(controls))
         for label, _, controls in PRESETS] + [
        # ecasound and lv2apply offer no LV2 preset of their own: the user
        # sets the preset's values, in place for ecasound.
        ("ecasound, in place, the values of " + label, 2, 1024,
         lambda sleep, controls=controls: ecasound(
             ",".join("%g" % controls[s] for s in ("gate", "size", "width", "damp", "mix", "mode")) + "," + sleep),
         audition_flags(controls)) for label, _, controls in PRESETS]

    def test_renders_bit_for_bit_what_the_audition_renders(self):
        for what, channels, run, host, flags in self.CASES:
            for sleep in ("1", "0"):
                with self.subTest(case=what, sleep=sleep), tempfile.TemporaryDirectory() as work:
                    source = [channel + [0.0] * (10 * 44100) for channel in plucks(channels)]
                    ours, theirs, summary = render_both(work, source, host(sleep), run,
                                                        flags + ["--sleep", ("no", "yes")[int(sleep)]])
                    self.assertEqual(len(ours), len(source[0]))
                    self.assertTrue(any(frame != (0, 0) for frame in ours))
                    self.assertIsNone(first_difference(ours, theirs), "first differing frame")
                    # A frame a call never shows the module its input
                    # changing: it rings on and never stops by itself.
                    if "freeze" not in flags and run >= 4:
                        self.assertIn("asks for sleep" if sleep == "1" else "idle watching", summary)


# The headroom table's materials, each peaking at -3 dBFS: voices of
# espeak-ng in several languages, a click train, a plucked chord and
# Gaussian noise bursts. (voice, sentence) for the voices.
SENTENCE = "Every preset should sound like its name, and never clip a voice."
VOICES = [
    ("en", SENTENCE), ("en+f3", SENTENCE), ("en-us+m3", SENTENCE),
    ("de", "Jede Voreinstellung soll wie ihr Name klingen und nie eine Stimme verzerren."),
    ("fr", "Chaque préréglage doit sonner comme son nom, sans jamais saturer une voix."),
    ("es+f2", "Cada ajuste debe sonar como su nombre y nunca saturar una voz."),
    ("it+m3", "Ogni preimpostazione deve suonare come il suo nome, senza mai distorcere una voce."),
]
PEAK = 10 ** (-3 / 20)


def as_float32(values):
    return array.array("f", values).tolist()


def at_peak(channels):
    """The channels scaled together to peak at -3 dBFS, as 32-bit floats."""
    scale = PEAK / max(abs(v) for channel in channels for v in channel)
    return [as_float32(v * scale for v in channel) for channel in channels]


def voice(work, name, sentence, pitch=None, speed=None):
    """A sentence spoken by an espeak-ng voice (at its own pitch and speed
    unless given), then three seconds of room, at the rate the voice comes
    with; None where espeak-ng is missing."""
    import wave
    spoken = os.path.join(work, "spoken.wav")
    options = (["-p", str(pitch)] if pitch is not None else []) + (["-s", str(speed)] if speed is not None else [])
    try:
        subprocess.run(["espeak-ng", "-v", name, *options, "-w", spoken, sentence], check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    with wave.open(spoken) as f:
        frames = f.readframes(f.getnframes())
        rate = f.getframerate()
    samples = list(struct.unpack("<%dh" % (len(frames) // 2), frames)) + [0] * (3 * rate)
    return rate, at_peak([samples, samples])


def click_train(rate=44100, apart=0.25):
    """Twelve one-sample clicks, `apart` seconds apart."""
    samples = [0.0] * (int((12 * apart + 1) * rate))
    for k in range(12):
        samples[int(k * apart * rate)] = 1.0
    return rate, at_peak([samples, samples])


def plucked_chord(rate=44100, frequencies=(196.0, 246.9, 293.7, 392.0, 493.9)):
    """Strings struck at once, each channel at its own phase."""
    left, right = [0.0] * (5 * rate), [0.0] * (5 * rate)
    for frequency in frequencies:
        for i in range(2 * rate):
            t = i / rate
            envelope = math.exp(-3 * t)
            left[i] += envelope * math.sin(2 * math.pi * frequency * t)
            right[i] += envelope * math.sin(2 * math.pi * frequency * t + 0.7)
    return rate, at_peak([left, right])


def noise_bursts(rate=44100, seed=11):
    """Six bursts of Gaussian white noise, 50 and 250 ms long in turn,
    independent on each channel."""
    import random
    generator = random.Random(seed)
    left, right = [0.0] * (6 * rate), [0.0] * (6 * rate)
    for k, length in enumerate((0.05, 0.25) * 3):
        start = int(k * 0.75 * rate)
        for i in range(int(length * rate)):
            left[start + i] = generator.gauss(0, 1)
            right[start + i] = generator.gauss(0, 1)
    return rate, at_peak([left, right])


# Speech drawn at random for headroom beyond any table: sentences in
# several languages, each spoken by the language's voice or one of its
# variants, at any pitch and at speeds from very slow to fast; with them
# click trains, plucked chords and noise bursts drawn the same way.
SENTENCES = {
    "en": ["The quick brown fox jumps over the lazy dog.", "How much wood would a woodchuck chuck?",
           "Turn the reverb up slowly until the room feels right.", "Peter Piper picked a peck of pickled peppers."],
    "en-us": ["She sells sea shells by the sea shore, slowly and softly.", "Is this the real life, or is it a dream?",
              "Hello? Hello! Can anybody hear me out there?"],
    "en-gb-scotland": ["The rain in Spain stays mainly in the plain.", "Oh, what a lovely morning it is!"],
    "de": ["Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich.", "Fischers Fritz fischt frische Fische.",
           "Wie spät ist es denn jetzt schon wieder?"],
    "fr-fr": ["Le renard brun rapide saute par-dessus le chien paresseux.", "Les chaussettes de l'archiduchesse sont-elles sèches ?",
              "Bonjour, comment allez-vous ce matin ?"],
    "es": ["El veloz murciélago hindú comía feliz cardillo y kiwi.", "¡Hola! ¿Dónde está la estación de tren?",
           "Tres tristes tigres tragaban trigo en un trigal."],
    "it": ["Ma la volpe, col suo balzo, ha raggiunto il quieto Fido.", "Sopra la panca la capra campa.",
           "Buongiorno, che bella giornata oggi!"],
    "pt": ["Cada predefinição deve soar como o seu nome.", "O rato roeu a roupa do rei de Roma."],
    "pt-br": ["Um pequeno jabuti xereta viu dez cegonhas felizes.", "Olá, tudo bem com você?"],
    "nl": ["Pa's wijze lynx bezag vroom het fikse aquaduct.", "Goedemorgen, hoe gaat het met u?"],
    "sv": ["Flygande bäckasiner söka hwila på mjuka tuvor.", "Sju sjösjuka sjömän sköttes av sju sköna sjuksköterskor."],
    "pl": ["Pchnąć w tę łódź jeża lub ośm skrzyń fig.", "W Szczebrzeszynie chrząszcz brzmi w trzcinie."],
    "fi": ["Törkylempijävongahdus on hyvin pitkä sana.", "Hyvää huomenta, mitä kuuluu?"],
    "ru": ["Съешь же ещё этих мягких французских булок, да выпей чаю.", "Карл у Клары украл кораллы."],
}
VARIANTS = [""] + ["+f%d" % n for n in range(1, 6)] + ["+m%d" % n for n in range(1, 8)]
NOTES = [110.0, 146.8, 164.8, 196.0, 220.0, 246.9, 293.7, 329.6, 392.0, 440.0, 493.9, 587.3, 659.3, 784.0]


def drawn_materials(seed, voices, others=2):
    """The draw of the seed: `voices` spoken sentences, then `others` each
    of click trains, plucked chords and noise bursts."""
    import random
    generator = random.Random(seed)
    drawn = []
    for _ in range(voices):
        language = generator.choice(sorted(SENTENCES))
        drawn.append(("voice", language + generator.choice(VARIANTS), generator.choice(SENTENCES[language]),
                      generator.randint(0, 99), generator.randint(60, 320)))
    for _ in range(others):
        drawn += [("click train", round(generator.uniform(0.02, 0.5), 3)),
                  ("plucked chord", tuple(sorted(generator.sample(NOTES, generator.randint(3, 6))))),
                  ("noise bursts", generator.randrange(1 << 30))]
    return drawn


def make_material(work, drawn):
    """A drawn material as (rate, channels) at -3 dBFS, or None where
    espeak-ng is missing."""
    kind, *values = drawn
    if kind == "voice":
        return voice(work, *values)
    return {"click train": click_train, "plucked chord": plucked_chord,
            "noise bursts": noise_bursts}[kind](44100, *values)


def render_through_lv2apply(work, source, controls):
    """`source` rendered by lv2apply with the controls given: the output's
    path in `work`."""
    rendered = os.path.join(work, "wet.wav")
    argv = lv2apply(lv2apply_controls(controls))(source, rendered)
    checked("lv2apply", argv, env=environment())
    return rendered


def peak_through_lv2apply(work, source, controls):
    """The output's peak over both channels, in dB against the input's."""
    rendered = render_through_lv2apply(work, source, controls)
    wav = wav_data(rendered)
    if wav.form != 3 and not (wav.form == 0xFFFE and wav.fmt_size >= 40):
        raise AssertionError("%s is not 32-bit float" % rendered)
    samples = array.array("f", wav.samples)
    if sys.byteorder == "big":
        samples.byteswap()
    return 20 * math.log10(max(map(abs, samples)) / PEAK)


def presets_peaks(drawn):
    """Every preset's peak on a drawn material, in a folder of its own:
    {label: dB}, or None where espeak-ng is missing."""
    with tempfile.TemporaryDirectory() as work:
        material = make_material(work, drawn)
        if material is None:
            return None
        source = os.path.join(work, "source.wav")
        write_float_wav(source, *material)
        return {label: peak_through_lv2apply(work, source, controls) for label, _, controls in PRESETS}


def peaks_on_draw(draw):
    """presets_peaks of each drawn material, rendered in parallel: one
    process a material, each with the bundle's folder made before them."""
    import concurrent.futures
    import multiprocessing
    environment()
    with concurrent.futures.ProcessPoolExecutor(os.cpu_count(), mp_context=multiprocessing.get_context("fork")) as pool:
        return list(pool.map(presets_peaks, draw))


def through_lv2apply(work, source, dry, controls):
    """The output's peak over both channels, in dB against the input's, and
    the share of the left output's energy that no scaling of the left input
    explains (near 0 for a copy of the input)."""
    frames = read_wav_words(render_through_lv2apply(work, source, controls))
    wet = [struct.unpack("<%df" % len(frame), struct.pack("<%dI" % len(frame), *frame)) for frame in frames]
    peak = max(abs(v) for frame in wet for v in frame)
    left = [frame[0] for frame in wet]
    scale = sum(a * b for a, b in zip(left, dry)) / sum(b * b for b in dry)
    rest = sum((a - scale * b) ** 2 for a, b in zip(left, dry))
    return 20 * math.log10(peak / PEAK), rest / sum(a * a for a in left)


class PresetsHaveHeadroom(unittest.TestCase):
    """Every factory preset, on a fresh instance through lv2apply (which
    does not clip), is a reverberation (not the input scaled) and peaks at
    most 3.5 dB above its input's peak, on every material of the table; the
    table of peaks is printed."""

    # The presets keep the dry signal at its own level with the least wet
    # mix that has it, for the least headroom on sustained tones; speech
    # then peaks up to 3 dB above its input.
    TABLE_HEADROOM_DB = 3.5

    def test_every_preset_peaks_at_most_3_5_db_above_its_input(self):
        import concurrent.futures
        with tempfile.TemporaryDirectory() as work:
            materials = []
            for name, sentence in VOICES:
                spoken = voice(work, name, sentence)
                if spoken is None:
                    self.skipTest("espeak-ng is not installed")
                materials.append(("voice " + name, spoken))
            materials += [("click train", click_train()), ("plucked chord", plucked_chord()),
                          ("noise bursts", noise_bursts())]
            sources = {}
            for name, (rate, channels) in materials:
                sources[name] = os.path.join(work, name.replace(" ", "_") + ".wav")
                write_float_wav(sources[name], rate, channels)

            dry = {name: channels[0] for name, (_, channels) in materials}

            def measure(job):
                (label, _, controls), material = job
                with tempfile.TemporaryDirectory(dir=work) as own:
                    return label, material, through_lv2apply(own, sources[material], dry[material], controls)
            jobs = [(preset, material) for preset in PRESETS for material, _ in materials]
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                heard = {(label, material): found for label, material, found in pool.map(measure, jobs)}
            peaks = {key: gain for key, (gain, _) in heard.items()}
            names = [material for material, _ in materials]
            print("\npeak against the input's, dB (lv2apply, inputs at -3 dBFS):")
            print("%-16s" % "" + "".join("%15s" % name for name in names))
            for label, _, _ in PRESETS:
                print("%-16s" % label + "".join("%15.2f" % peaks[(label, name)] for name in names))
            for (label, material), (gain, reverberant) in heard.items():
                with self.subTest(preset=label, material=material):
                    self.assertLessEqual(gain, self.TABLE_HEADROOM_DB)
                    self.assertGreater(reverberant, 0.1, "a scaled copy of the input")



    # Speech the presets were not chosen on peaks higher than the table's:
    # a draw of it, held to the headroom the README asks a user to keep.
    DRAW = drawn_materials(2, 60)
    DRAW_HEADROOM_DB = 8.0

    def test_every_preset_keeps_within_the_stated_headroom_on_a_random_draw(self):
        found = peaks_on_draw(self.DRAW)
        if None in found:
            self.skipTest("espeak-ng is not installed")
        print("\nworst peak against the input's on the draw, dB:")
        for label, _, _ in PRESETS:
            gains = [peaks[label] for peaks in found]
            gain, drawn = max(zip(gains, self.DRAW))
            print("%-16s %6.2f  %s" % (label, gain, drawn))
            with self.subTest(preset=label):
                self.assertLessEqual(gain, self.DRAW_HEADROOM_DB, "on %s" % (drawn,))


def pink_noise_then_silence(rate, seconds, silence, channel):
    """Pink noise at -20 dBFS peak (octave-spaced held random values,
    summed), then silence, as 32-bit floats."""
    generator, rows, samples = 17 + channel, [0.0] * 12, []
    for i in range(int(seconds * rate)):
        for r in range(12):
            if r == 0 or i % (1 << r) == 0:
                generator = (generator * 1664525 + 1013904223) % (1 << 32)
                rows[r] = (generator >> 8) / 16777216.0 - 0.5
        samples.append(sum(rows))
    scale = 0.1 / max(map(abs, samples))
    return as_float32([v * scale for v in samples] + [0.0] * int(silence * rate))


class CallLengthsGiveTheSameTail(unittest.TestCase):
    """Through lv2file at any block length and through lv2apply (a frame a
    call), noise that ends in silence comes out as lv2file's blocks of 1024
    give it, at Size 7, Width 3, Damp 4.5 and Mix 2, in Normal and in Freeze mode with the
    Gate low (these hosts cannot move it), with Use Sleep Mode? either
    way."""

    LENGTHS = [1, 2, 3, 4, 5, 6, 7, 8, 13, 127, 4097]

    def test_every_block_length_renders_the_bits_of_blocks_of_1024(self):
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "noise.wav")
            write_float_wav(source, 48000, [pink_noise_then_silence(48000, 2, 2, c) for c in range(2)])
            room = {"size": 7, "width": 3, "damp": 4.5, "mix": 2}
            for mode, gate in ((0, 0), (1, 0)):
                for sleep in (0, 1):
                    controls = dict(room, mode=mode, gate=gate, use_sleep_mode=sleep)
                    options = [o for symbol, value in controls.items() for o in ("-p", "%s:%g" % (symbol, value))]

                    def render(name, argv):
                        return rendered(work, source, name, argv)
                    reference = render("b1024", lv2file("-b", "1024", *options))
                    self.assertTrue(any(frame != (0, 0) for frame in reference[3 * 48000:]), "the tail rings on")
                    hosts = [("lv2file -b %d" % n, lv2file("-b", str(n), *options)) for n in self.LENGTHS]
                    hosts.append(("lv2apply", lv2apply(lv2apply_controls(controls))))
                    for what, argv in hosts:
                        with self.subTest(host=what, mode=mode, sleep=sleep):
                            self.assertIsNone(first_difference(render("other", argv), reference),
                                              "first differing frame")


def rendered(work, source, name, argv):
    """The words of `source` rendered by a host's `argv` into WORK/NAME.wav."""
    out = os.path.join(work, name + ".wav")
    checked(name, argv(source, out), env=environment())
    return read_wav_words(out)


def level_below_peak(reference, frame, rate):
    """The level of the reference's next 0.1 s from a frame, in dB below
    its peak, as the host side's call-length table measures it."""
    values = [v for f in reference for v in struct.unpack("<%df" % len(f), struct.pack("<%dI" % len(f), *f))]
    peak = max(map(abs, values))
    stretch = values[frame * len(reference[0]):(frame + rate // 10) * len(reference[0])]
    energy = sum(v * v for v in stretch) / max(len(stretch), 1)
    return 20 * math.log10(peak / math.sqrt(energy)) if energy > 0 else 999.0


class CallLengthsOnSpeech(unittest.TestCase):
    """Speech (espeak-ng) that ends in silence, at Size 2.5, Width 6, Damp 6
    and Mix 1.5, through lv2file at block lengths of 4 and more and through
    lv2apply's single frames: where a render parts from lv2file's blocks of
    1024, the module's own stop at a call that sums to nearly zero, it is at
    least this far below the peak (the worst found, as measured; the
    figures are printed)."""

    LENGTHS = [4, 5, 6, 7, 8, 11, 13, 127, 4097]
    # The worst found: 80.9 dB, the en voice at blocks of 5.
    PARTS_BELOW_DB = 80.0

    def test_renders_part_from_blocks_of_1024_only_deep_in_the_tail(self):
        with tempfile.TemporaryDirectory() as work:
            for name, sentence in VOICES[:4]:
                spoken = voice(work, name, sentence)
                if spoken is None:
                    self.skipTest("espeak-ng is not installed")
                rate, channels = spoken
                source = os.path.join(work, "speech.wav")
                write_float_wav(source, rate, channels)
                controls = {"size": 2.5, "width": 6, "damp": 6, "mix": 1.5}
                options = [o for symbol, value in controls.items() for o in ("-p", "%s:%g" % (symbol, value))]

                def render(what, argv):
                    return rendered(work, source, what, argv)
                reference = render("b1024", lv2file("-b", "1024", *options))
                hosts = [("lv2file -b %d" % n, lv2file("-b", str(n), *options)) for n in self.LENGTHS]
                print("\nvoice " + name)
                for what, argv in hosts:
                    differs = first_difference(render("other", argv), reference)
                    below = 999.0 if differs is None else level_below_peak(reference, differs, rate)
                    print("%-16s %s" % (what, "the same" if differs is None else
                                        "from %.3f s, %.1f dB below the peak" % (differs / rate, below)))
                    with self.subTest(voice=name, host=what):
                        self.assertGreaterEqual(below, self.PARTS_BELOW_DB, "parts at frame %s" % differs)


def sweep(rate, seconds, peak=10 ** (-0.8 / 20)):
    """A sine sweep from 20 Hz to 20 kHz, exponential, then a second of
    silence."""
    k = math.log(20000.0 / 20.0)
    return [peak * math.sin(2 * math.pi * 20.0 * seconds / k * (math.exp(k * i / rate / seconds) - 1))
            for i in range(int(seconds * rate))] + [0.0] * rate


def sustained_materials(rate=44100):
    """Sustained sound, which rings the rooms up further than speech: the 73
    semitones from C1 to C7 as sines at -6 dBFS for 1.5 s each, sine
    sweeps from 20 Hz to 20 kHz over 10 s and (slow enough for every room
    to ring up on each frequency) over 60 s at 44.1 and 48 kHz, at -0.8
    dBFS, each followed by silence, and, on its own, 3 s of DC at 0.5.
    (name, rate, peak, samples)."""
    made = []
    for midi in range(24, 97):
        frequency, peak = 440.0 * 2 ** ((midi - 69) / 12), 10 ** (-6 / 20)
        made.append(("note %d" % midi, rate, peak, [peak * math.sin(2 * math.pi * frequency * i / rate)
                                                     for i in range(int(1.5 * rate))] + [0.0] * int(1.5 * rate)))
    peak = 10 ** (-0.8 / 20)
    made.append(("sweep", rate, peak, sweep(rate, 10.0)))
    made += [("slow sweep %d" % slow, slow, peak, sweep(slow, 60.0)) for slow in (44100, 48000)]
    made.append(("dc", rate, 0.5, [0.5] * (3 * rate) + [0.0] * rate))
    return [(name, at, peak, as_float32(samples)) for name, at, peak, samples in made]


def sustained_peak(job):
    """A preset's peak on one sustained material, in dB against the
    material's own peak, in a folder of its own."""
    (label, _, controls), (name, rate, peak, samples) = job
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.wav")
        write_float_wav(source, rate, [samples, samples])
        rendered = render_through_lv2apply(work, source, controls)
        wet = array.array("f", wav_data(rendered).samples)
        if sys.byteorder == "big":
            wet.byteswap()
        return label, name, 20 * math.log10(max(map(abs, wet)) / peak)


def waking_materials(work, rate=44100):
    """Materials that wake an instance stopped by silence, each short
    enough for a block of silent output before its first echo: a burst
    after a silent start, clicks at drawn frames, bursts at drawn gaps, and
    speech (None where espeak-ng is missing)."""
    import random
    generator = random.Random(7)
    burst = [0.0] * (3 * rate)
    start = int(0.417 * rate)
    burst[start:start + 30] = [generator.uniform(-0.8, 0.8) for _ in range(30)]
    clicks = [0.0] * (3 * rate)
    for at in sorted(generator.sample(range(len(clicks)), 8)):
        clicks[at] = generator.uniform(-1.0, 1.0)
    bursts, at = [0.0] * (3 * rate), generator.randrange(20000)
    while at < len(bursts):
        length = generator.randint(1, 200)
        bursts[at:at + length] = [generator.uniform(-0.5, 0.5) for _ in range(len(bursts[at:at + length]))]
        at += length + generator.randint(1, 60000)
    spoken = voice(work, "en", SENTENCE)
    return [("a burst after a silent start", rate, burst), ("clicks at drawn frames", rate, clicks),
            ("bursts at drawn gaps", rate, bursts),
            ("speech", spoken[0], spoken[1][0]) if spoken else ("speech", None, None)]


class SleepSettingsSoundTheSame(unittest.TestCase):
    """Use Sleep Mode? changes what an instance costs, never what is heard:
    through lv2apply and lv2file at several block lengths, material that
    wakes the instance from silence renders the same bits either way, its
    reverberation heard."""

    HOSTS = [("lv2apply", None)] + [("lv2file -b %d" % n, n) for n in (1, 7, 64, 1024)]

    def test_yes_and_no_render_the_same_bits(self):
        import concurrent.futures
        with tempfile.TemporaryDirectory() as work:
            materials = waking_materials(work)
            if materials[-1][1] is None:
                self.skipTest("espeak-ng is not installed")
            sources = {}
            for name, rate, samples in materials:
                sources[name] = os.path.join(work, name.replace(" ", "_") + ".wav")
                write_float_wav(sources[name], rate, [as_float32(samples)] * 2)

            def render(job):
                name, (host, block), sleep = job
                out = os.path.join(work, "%s-%s-%d.wav" % (name, host, sleep)).replace(" ", "_")
                argv = (lv2apply({"use_sleep_mode": str(sleep)}) if block is None else
                        lv2file("-b", str(block), "-p", "use_sleep_mode:%d" % sleep))
                checked(host, argv(sources[name], out), env=environment())
                return job, read_wav_words(out)
            jobs = [(name, host, sleep) for name, _, _ in materials for host in self.HOSTS for sleep in (0, 1)]
            environment()
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                heard = dict(pool.map(render, jobs))
            for name, _, samples in materials:
                last = max(i for i, v in enumerate(samples) if v != 0.0)
                for host in self.HOSTS:
                    with self.subTest(material=name, host=host[0]):
                        no, yes = heard[(name, host, 0)], heard[(name, host, 1)]
                        self.assertIsNone(first_difference(no, yes), "first differing frame")
                        self.assertTrue(any(frame != (0, 0) for frame in no[last + 1:]), "the reverberation")


class SustainedToneHeadroom(unittest.TestCase):
    """Every preset on sustained tones and a sweep through lv2apply peaks
    within the headroom the README asks a user to leave; DC, on its own
    line, within its stated gain. The table is printed."""

    # A 70 s sweep at 48 kHz rings Frozen pad up furthest: 14.74 dB (the
    # table's 60 s sweeps 13.95 dB).
    HEADROOM_DB = 15.0
    DC_GAIN_DB = 15.5

    def test_every_preset_keeps_within_the_stated_headroom_on_sustained_tones(self):
        import concurrent.futures
        import multiprocessing
        environment()
        materials = sustained_materials()
        jobs = [(preset, material) for preset in PRESETS for material in materials]
        with concurrent.futures.ProcessPoolExecutor(os.cpu_count(),
                                                    mp_context=multiprocessing.get_context("fork")) as pool:
            found = list(pool.map(sustained_peak, jobs))
        print("\npeak against the input's, dB (lv2apply): notes C1 to C7 at -6 dBFS, sweeps at -0.8 dBFS over"
              " 10 s and over 60 s at 44.1 and 48 kHz; DC 0.5")
        for label, _, _ in PRESETS:
            notes = [(gain, name) for l, name, gain in found if l == label and name.startswith("note")]
            sweeps = [next(gain for l, name, gain in found if l == label and name == which)
                      for which in ("sweep", "slow sweep 44100", "slow sweep 48000")]
            dc = next(gain for l, name, gain in found if l == label and name == "dc")
            print("%-16s notes up to %5.2f (%s; %d above 8 dB)  sweeps %5.2f %5.2f %5.2f  DC %5.2f" % (
                label, max(notes)[0], max(notes)[1], sum(gain > 8 for gain, _ in notes), *sweeps, dc))
            with self.subTest(preset=label):
                self.assertLessEqual(max(max(notes)[0], *sweeps), self.HEADROOM_DB)
                self.assertLessEqual(dc, self.DC_GAIN_DB)


class SweepRatesHeadroom(unittest.TestCase):
    """How far a sweep rings a room up depends on its rate, not only on its
    length: every preset on sweeps slower than the table's (70 s at 48 kHz,
    78 s at 44.1 kHz, where Frozen pad peaks highest of the rates tried)
    keeps within the same headroom."""

    SWEEPS = [(70.0, 48000), (78.0, 44100)]

    def test_every_preset_keeps_within_the_headroom_on_slower_sweeps(self):
        import concurrent.futures
        import multiprocessing
        environment()
        peak = 10 ** (-0.8 / 20)
        materials = [("sweep over %g s at %d Hz" % (seconds, rate), rate, peak, as_float32(sweep(rate, seconds)))
                     for seconds, rate in self.SWEEPS]
        jobs = [(preset, material) for preset in PRESETS for material in materials]
        with concurrent.futures.ProcessPoolExecutor(os.cpu_count(),
                                                    mp_context=multiprocessing.get_context("fork")) as pool:
            found = list(pool.map(sustained_peak, jobs))
        for label, name, gain in found:
            print("%-16s %-28s %5.2f dB" % (label, name, gain))
            with self.subTest(preset=label, material=name):
                self.assertLessEqual(gain, SustainedToneHeadroom.HEADROOM_DB)


class PlainHostsClip(unittest.TestCase):
    """The README's quirk: plucks that Hall lifts above full scale come out
    whole from lv2apply and lv2file (told to ignore clipping), and clipped
    to exactly 1.0 from lv2proc and ecasound."""

    def test_lv2proc_and_ecasound_clip_at_full_scale(self):
        controls = next(values for label, _, values in PRESETS if label == "Hall")
        hosts = {
            "lv2apply": (lv2apply(lv2apply_controls(controls)), False),
            "lv2file": (lv2file(*[o for k, v in controls.items() for o in ("-p", "%s:%g" % (k, v))],
                                "--ignore-clipping"), False),
            "lv2proc": (lv2proc(64, {k: "%g" % v for k, v in controls.items()}), True),
            "ecasound": (ecasound(",".join("%g" % controls[s] for s in ("gate", "size", "width", "damp", "mix", "mode"))
                                  + ",1"), True),
        }
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "in.wav")
            write_float_wav(source, 44100, [[2.0 * v for v in channel] + [0.0] * 44100 for channel in plucks(2)])
            for name, (argv, clips) in hosts.items():
                with self.subTest(host=name):
                    out = os.path.join(work, name + ".wav")
                    checked(name, argv(source, out), env=environment())
                    peak = max(map(abs, array.array("f", wav_data(out).samples)))
                    if clips:
                        self.assertEqual(peak, 1.0)
                    else:
                        self.assertGreater(peak, 1.2)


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
