"""The web edition renders what vesk-audition renders, bit for bit: for each
case of a table of settings, the impulse that a page's address names,
rendered under Node through the script with SIMD engines and through the one
with the reference alone, hashes as vesk-audition --impulse --bits 32f's
output with the same settings. Skipped (exit 77) without the web build.

Usage: web_render_test.py SOURCE_DIR VESK_AUDITION WEB_BUILD_DIR
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from wav_data import wav_data  # noqa: E402

ROOT = AUDITION = WEB = None

# Settings as the page's address writes them; each key is also the
# vesk-audition option of the same name.
CASES = [
    "",
    "size=10&width=0&damp=0&mix=5",
    "size=0&width=10&damp=10&mix=-4.9",
    "mix=-5",
    "mode=freeze&gate=0:5,0.2:0",
    "mode=gated&gate=0:5,0.5:0&block=64",
    "mode=gated&gate=0:2.5,0.3:-1,0.4:7&size=8",
    "sleep=no&block=100",
    "block=4096&rate=48000",
    "rate=22050&size=12&damp=-3",
]


def audition_hash(fragment, output):
    command = [AUDITION, "--impulse", "--bits", "32f", "--quiet"]
    for part in filter(None, fragment.split("&")):
        key, value = part.split("=", 1)
        command += ["--" + key, value]
    command.append(output)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    samples = wav_data(output).samples
    return "vesk-web: frames %d sha256 %s" % (len(samples) // 8, hashlib.sha256(samples).hexdigest())


def web_line(script, fragment):
    result = subprocess.run(
        ["node", os.path.join(ROOT, "tests", "web", "render_impulse.js"), script,
         os.path.join(ROOT, "web", "render.js"), fragment],
        check=True, capture_output=True, text=True)
    return result.stdout.strip()


class WebRender(unittest.TestCase):
    def test_every_case_hashes_as_vesk_audition(self):
        with tempfile.TemporaryDirectory() as folder:
            for number, fragment in enumerate(CASES):
                expected = audition_hash(fragment, os.path.join(folder, "%d.wav" % number))
                for variant in ("simd", "plain"):
                    with self.subTest(fragment=fragment, variant=variant):
                        script = os.path.join(WEB, "web", "vesk-web-%s.js" % variant)
                        self.assertEqual(web_line(script, fragment), expected)


if __name__ == "__main__":
    ROOT, AUDITION, WEB = sys.argv[1:4]
    if not os.path.exists(os.path.join(WEB, "web", "vesk-web-simd.js")):
        print("skipped: no web build in " + WEB)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1])
