#!/usr/bin/env python3
"""Instructions per frame of the LV2 edition fed noise, through its
descriptor as an LV2 host runs it, at runs of 16, 64 and 1024 frames, and
their ratios to a run of 1024, all from one run of this script.

Usage: bench/lv2_instructions.py [BUILD_DIR]

Counted by valgrind's callgrind, which does not depend on the machine's
load. Each run length is played for 2 and for 4 seconds of noise after one
second to settle; the difference of the two totals, divided by the extra
frames, is the cost per frame without the set-up's.
"""
import os
import re
import subprocess
import sys
import tempfile

RATE = 44100
RUNS = (16, 64, 1024)


def total(binary, run, seconds):
    with tempfile.TemporaryDirectory() as work:
        out_file = os.path.join(work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                        binary, "--count-instructions", str(run), str(seconds)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out_file) as f:
            found = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    if not found:
        sys.exit("callgrind wrote no total")
    return int(found.group(1))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/native"
    binary = os.path.join(build, "lv2_silence_bench")
    per_frame = {}
    for run in RUNS:
        extra = total(binary, run, 4) - total(binary, run, 2)
        frames = (RATE * 4 // run - RATE * 2 // run) * run
        per_frame[run] = extra / frames
    print("LV2 instance fed noise, instructions per frame (callgrind):")
    for run in RUNS:
        print("  run %4d: %7.1f, %.2fx a run of 1024" % (run, per_frame[run], per_frame[run] / per_frame[1024]))


if __name__ == "__main__":
    main()
