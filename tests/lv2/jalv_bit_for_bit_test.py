"""jalv renders bit for bit what lv2file, lv2proc and vesk-audition render at
its JACK period: a JACK server on its dummy driver, jalv hosting the plug-in
(its controls set by `-c` or a factory preset by its console's `preset
URI`), and jack_play_record, which turns freewheel on (no period is
dropped) and plays a file into jalv's inputs while it records jalv's
outputs in the same cycle. The material starts with a second of silence
(the instance, run on silence since jalv started, sleeps or watches its
input when it begins, as the file hosts' fresh instance does by then) and
ends in ten seconds of it, so that every comparison winds the instance
down again; Use Sleep Mode? either way; periods that are, and one that is
not, a multiple of the plug-in's block. Exits 77 (skipped) where no JACK
server can start.

Usage: jalv_bit_for_bit_test.py BUILD_DIR PLUGIN_URI JACK_PLAY_RECORD
"""
import array
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_tools_test as hosts  # noqa: E402
from jalv_presets_test import blocks  # noqa: E402

PLAY_RECORD = None
RATE = 44100
# Periods of the server, so the plug-in's calls: a multiple of its block of
# 64, one shorter, and one that ends each period in a shorter call.
PERIODS = (16, 256, 1000)
SERVER = "vesk-jalv-bits"
WAIT = 60

# (what, controls as jalv's -c and lv2file's -p set them, or a preset's
# label, and vesk-audition's options)
CASES = [
    ("controls away from their defaults", {"size": "6", "width": "3", "damp": "3", "mix": "1"},
     ["--size", "6", "--width", "3", "--damp", "3", "--mix", "1"]),
    ("Gated with the gate open", {"mode": "2", "gate": "7.5", "size": "9", "mix": "1"},
     ["--size", "9", "--mix", "1", "--mode", "gated", "--gate", "0:7.5"]),
    ("Freeze with the gate low", {"mode": "1", "damp": "7.5", "mix": "-2.5"},
     ["--damp", "7.5", "--mix", "-2.5", "--mode", "freeze"]),
] + [("its preset " + label, label, hosts.audition_flags(controls)) for label, _, controls in hosts.PRESETS]


def server_environment():
    return dict(hosts.environment(), JACK_DEFAULT_SERVER=SERVER, JACK_NO_AUDIO_RESERVATION="1")


def until(condition, what):
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s for %s" % (WAIT, what))
        time.sleep(0.05)


class Jalv:
    """jalv with its console on a terminal (so that it prints each line as
    it goes) and its ports named vesk-jalv:SYMBOL."""

    NAME = "vesk-jalv"

    def __init__(self, controls):
        self.printed = ""
        self.terminal, other = pty.openpty()
        argv = ["jalv", "-x", "-n", self.NAME]
        for item in controls.items():
            argv += ["-c", "%s=%s" % item]
        argv.append(hosts.URI)
        self.process = subprocess.Popen(argv, env=server_environment(), stdin=subprocess.PIPE, stdout=other,
                                        stderr=subprocess.STDOUT, text=True)
        os.close(other)
        until(lambda: self.read() and "vesk-jalv:r_out" in ports(), "jalv's ports")

    def read(self):
        """What jalv printed so far; false once it has left."""
        while select.select([self.terminal], [], [], 0)[0]:
            try:
                self.printed += os.read(self.terminal, 65536).decode(errors="replace")
            except OSError:
                break
        return self.process.poll() is None or self.fail("jalv stopped")

    def fail(self, what):
        raise AssertionError("%s: %s" % (what, self.printed[-2000:]))

    def load(self, uri):
        """The preset, applied once jalv has printed the controls it set."""
        shown = len(blocks(self.printed))
        self.process.stdin.write("preset %s\n" % uri)
        self.process.stdin.flush()
        until(lambda: self.read() and len(blocks(self.printed)) > shown, "jalv to apply " + uri)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT)
        os.close(self.terminal)


def ports():
    return subprocess.run(["jack_lsp"], env=server_environment(), capture_output=True, text=True).stdout


def words(path):
    """A file of interleaved 32-bit floats as frames of sample words."""
    with open(path, "rb") as f:
        data = array.array("I", f.read())
    return [tuple(data[i:i + 2]) for i in range(0, len(data), 2)]


class JalvMatchesTheFileHosts(unittest.TestCase):
    def test_renders_bit_for_bit_what_the_file_hosts_and_the_audition_render(self):
        source = [[0.0] * RATE + channel + [0.0] * (10 * RATE) for channel in hosts.plucks(2)]
        with tempfile.TemporaryDirectory() as work:
            wav, raw = os.path.join(work, "in.wav"), os.path.join(work, "in.f32")
            hosts.write_float_wav(wav, RATE, source)
            with open(raw, "wb") as f:
                f.write(array.array("f", (v for frame in zip(*source) for v in frame)).tobytes())
            for period in PERIODS:
                with Server(work, period) as server:
                    failure = server.started()
                    if failure:
                        raise AssertionError("the JACK server stopped: " + failure)
                    for what, controls, flags in CASES:
                        for sleep in ("1", "0"):
                            with self.subTest(case=what, period=period, sleep=sleep), \
                                    tempfile.TemporaryDirectory(dir=work) as renders:
                                self.compare(renders, wav, raw, period, controls, flags, sleep)

    def compare(self, work, wav, raw, period, controls, flags, sleep):
        preset = controls if isinstance(controls, str) else None
        fragment = next((f for label, f, _ in hosts.PRESETS if label == preset), None)
        jalv = Jalv({"use_sleep_mode": sleep} if preset else dict(controls, use_sleep_mode=sleep))
        try:
            if preset:
                jalv.load("%s#%s" % (hosts.URI, fragment))
            recorded = os.path.join(work, "jalv.f32")
            ports = ["%s:%s" % (Jalv.NAME, symbol) for symbol in ("l_in", "r_in", "l_out", "r_out")]
            hosts.checked("jack_play_record", [PLAY_RECORD, raw, recorded, *ports], env=server_environment(),
                          timeout=WAIT)
            jalv.read()
        finally:
            jalv.close()
        # lv2file loads the preset by its own -P; lv2proc, which has no
        # presets, is given its values.
        values = next(dict((k, "%g" % v) for k, v in c.items()) for label, _, c in hosts.PRESETS
                      if label == preset) if preset else controls
        set_by_lv2file = ["-P", preset] if preset else [o for item in controls.items() for o in ("-p", "%s:%s" % item)]
        others = {
            "lv2file": ["lv2file", "-b", str(period), "-i", wav, "-o", None, *set_by_lv2file,
                        "-p", "use_sleep_mode:" + sleep, hosts.URI],
            "lv2proc": ["lv2proc", "-n", str(period), "-i", wav, "-o", None,
                        *[o for item in dict(values, use_sleep_mode=sleep).items() for o in ("-c", "%s:%s" % item)],
                        hosts.URI],
        }
        ours = words(recorded)
        self.assertTrue(any(frame != (0, 0) for frame in ours[RATE:]))
        for name, argv in others.items():
            rendered = os.path.join(work, name + ".wav")
            hosts.checked(name, [rendered if a is None else a for a in argv], env=server_environment())
            self.assertIsNone(hosts.first_difference(ours, hosts.read_wav_words(rendered)),
                              "first frame unlike %s's" % name)
        # vesk-audition's calls are those of runs of at most one block, or
        # of whole blocks.
        if period > hosts.BLOCK and period % hosts.BLOCK:
            return
        auditioned = os.path.join(work, "audition.wav")
        summary = hosts.audition(wav, auditioned, period, flags + ["--sleep", ("no", "yes")[int(sleep)]])
        self.assertIsNone(hosts.first_difference(ours, hosts.read_wav_words(auditioned)),
                          "first frame unlike the audition's")
        if "freeze" not in flags:
            self.assertIn("asks for sleep" if sleep == "1" else "idle watching", summary)


class Server:
    """A JACK server on its dummy driver at one period, for a block of
    cases; a fixed name, so that a stale entry in JACK's table of servers
    is taken over, not added to."""

    def __init__(self, work, period):
        self.log = open(os.path.join(work, "jackd-%d.log" % period), "w")
        self.process = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE),
                                         "-p", str(period)], env=server_environment(),
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def __enter__(self):
        return self

    def started(self):
        """Whether the server came up; if not, what it said."""
        if subprocess.run(["jack_wait", "-w", "-t", "30"], env=server_environment(), capture_output=True).returncode:
            self.__exit__()
            with open(self.log.name) as log:
                return log.read()[-1000:]
        return None

    def __exit__(self, *unused):
        self.process.terminate()
        self.process.wait(timeout=WAIT)
        self.log.close()


def main():
    with tempfile.TemporaryDirectory() as work, Server(work, PERIODS[0]) as server:
        failure = server.started()
    if failure is not None:
        print("SKIPPED: no JACK server could be started here:\n" + failure)
        return 77
    return 0 if unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    hosts.BUILD, hosts.URI, PLAY_RECORD = sys.argv[1:4]
    sys.exit(main())
