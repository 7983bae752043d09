"""The factory presets through jalv's own console: `preset URI`, as the
first command, before any listing of the presets, sets every control the
preset names to its value (this test's own statement of the presets), one
preset after another. jalv needs a JACK server: one on its dummy driver is
started for the test. Exits 77 (skipped) where none can start.

Usage: jalv_presets_test.py BUILD_DIR PLUGIN_URI
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_tools_test  # noqa: E402  (its statement of the presets)


def blocks(output):
    """The controls jalv printed, block by block: [{symbol: value}]."""
    found = []
    for chunk in output.split(">"):
        values = {}
        for line in chunk.splitlines():
            symbol, equals, value = line.strip().partition(" = ")
            if equals:
                try:
                    values[symbol] = float(value)
                except ValueError:
                    pass
        if "gate" in values:
            found.append(values)
    return found


def main():
    build, uri = sys.argv[1:3]
    work = tempfile.mkdtemp()
    lv2_path = os.path.join(work, "lv2")
    os.mkdir(lv2_path)
    os.symlink(os.path.join(build, "vesk-reverb.lv2"), os.path.join(lv2_path, "vesk-reverb.lv2"))
    env = dict(os.environ, JACK_DEFAULT_SERVER="vesk-presets", JACK_NO_AUDIO_RESERVATION="1", LV2_PATH=lv2_path)
    server = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if subprocess.run(["jack_wait", "-w", "-t", "30"], env=env, capture_output=True).returncode != 0:
            print("SKIPPED: no JACK server could be started here")
            return 77
        commands = "".join("preset %s#%s\n" % (uri, fragment) for _, fragment, _ in host_tools_test.PRESETS)
        jalv = subprocess.Popen(["jalv", "-n", "vesk-presets", uri], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # Commands once the plug-in runs; then jalv is told to leave.
        time.sleep(2)
        jalv.stdin.write(commands)
        jalv.stdin.flush()
        time.sleep(2)
        jalv.terminate()
        output, _ = jalv.communicate(timeout=60)
    finally:
        server.terminate()
        server.wait(timeout=60)
        shutil.rmtree(work, True)
    printed = blocks(output)
    failures = 0
    if len(printed) != 1 + len(host_tools_test.PRESETS):
        print("FAIL: jalv printed %d blocks of controls, not one at start and one per preset:\n%s"
              % (len(printed), output[-3000:]))
        return 1
    for (label, _, controls), values in zip(host_tools_test.PRESETS, printed[1:]):
        wrong = {symbol: values.get(symbol) for symbol, value in controls.items() if values.get(symbol) != value}
        print("%-16s %s" % (label, "as stated" if not wrong else "differs: %s" % wrong))
        failures += bool(wrong)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
