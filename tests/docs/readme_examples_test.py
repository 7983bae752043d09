"""The README's examples, run as a user types them: every command of its
shell blocks that starts a tool from build/native/ runs, in a folder of this
test's own where build/native leads to the build, and succeeds. The Gated
example is heard gated: its reverberation is gone 0.1 s after the Gate
falls, where Normal mode's still sounds. The validator's section names the
options vesk-validate lists.

Usage: readme_examples_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from wav_data import wav_data  # noqa: E402

ROOT = BUILD = None


def examples():
    with open(os.path.join(ROOT, "README.md")) as f:
        blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
    commands = []
    for block in blocks:
        for line in block.splitlines():
            command = line.split("#")[0].strip()
            if command.startswith("build/native/vesk-"):
                commands.append(command)
    return commands


def read_float_wav(path):
    wav = wav_data(path)
    values = struct.unpack("<%df" % (len(wav.samples) // 4), wav.samples)
    return [values[i::wav.channels] for i in range(wav.channels)]


class ReadmeExamples(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(self.work.name, "build"))
        os.symlink(BUILD, os.path.join(self.work.name, "build", "native"))

    def tearDown(self):
        self.work.cleanup()

    def run_here(self, command):
        return subprocess.run(shlex.split(command), cwd=self.work.name, capture_output=True, text=True)

    def test_the_validators_section_names_its_options(self):
        # Both ways: an option added to vesk-validate is told, and the
        # README offers none that it does not take.
        with open(os.path.join(ROOT, "README.md")) as f:
            section = re.search(r"^## Checking a library: vesk-validate\n(.*?)^## ", f.read(), re.S | re.M).group(1)
        told = set(re.findall(r"`(--[a-z][a-z-]*)", section))
        usage = self.run_here("build/native/vesk-validate --help").stdout
        taken = {name for line in usage.splitlines() if line.startswith("  -")
                 for name in re.findall(r"--[a-z][a-z-]*", line.split("  ")[1])}
        self.assertIn("--no-profile", taken)
        self.assertEqual(told, taken)

    def test_every_example_runs_as_written(self):
        commands = examples()
        self.assertTrue(any("--mode gated" in c for c in commands), "the README shows Gated mode")
        for command in commands:
            with self.subTest(command=command):
                result = self.run_here(command)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_gated_example_is_heard_gated(self):
        gated = next(c for c in examples() if "--mode gated" in c)
        words = shlex.split(gated)
        output = next(w for w in words[1:] if w.endswith(".wav"))
        renders = {}
        for mode, gate in (("gated", None), ("normal", None), ("closed", "0:0")):
            changed = [w.replace(output, mode + ".wav") for w in words]
            if mode != "gated":
                changed[changed.index("--mode") + 1] = "gated" if mode == "closed" else "normal"
            if gate:
                changed[changed.index("--gate") + 1] = gate
            result = subprocess.run(changed + ["--bits", "32f", "--tail", "1"], cwd=self.work.name,
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            renders[mode] = read_float_wav(os.path.join(self.work.name, mode + ".wav"))
        fall = float(re.search(r",([0-9.]+):0", gated).group(1))
        start, end = int((fall + 0.1) * 44100), int((fall + 0.4) * 44100)
        # The reverberation alone: the render less the dry signal that a gate
        # never opened lets through.
        def wet_energy(mode):
            return sum((a - b) ** 2 for c in range(2)
                       for a, b in zip(renders[mode][c][start:end], renders["closed"][c][start:end]))
        normal, heard = wet_energy("normal"), wet_energy("gated")
        self.assertGreater(normal, 0.0)
        self.assertLess(heard, normal * 1e-3, "the reverberation is not 30 dB down 0.1 s after the Gate falls")


if __name__ == "__main__":
    ROOT, BUILD = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
