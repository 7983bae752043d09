#!/usr/bin/env python3
"""Measures what vesk-audition holds while it renders a long recording: its
peak resident memory and its processor time, for a short recording (the
baseline) and a long one in the same run. The audio is streamed through a
pipe as a WAV whose length is left open (32-bit float stereo noise at
44.1 kHz: two hours are 2.5 GB, past the 2 GiB such a header leaves) and
written to a 16-bit WAV file in a scratch folder of the build tree. A render
held in memory would grow with the length; a stream stays put, and its time
grows as the length does.

The peak is the kernel's high-water mark of the tool's own memory
(VmHWM, read while it runs); the kernel's count for the whole process
(ru_maxrss) is printed beside it, and is an upper bound: it includes this
script's pages, which the process shares until it starts the tool.

Usage: bench/audition_memory.py [BUILD] [--minutes SHORT LONG]
       (default build/native, 10 and 120 minutes)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE, CHANNELS = 44100, 2

# The feeder, a process of its own so that this script stays small: a
# megabyte of noise again and again, after a header that leaves the length
# open, as a program writing to a pipe leaves it.
FEEDER = r"""
import os, struct, sys
minutes, rate, channels = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
out = sys.stdout.buffer
out.write(b"RIFF" + struct.pack("<I", 0x7FFFF024) + b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
          + b"data" + struct.pack("<I", 0x7FFFF000))
noise = struct.unpack("<%dh" % (1 << 18), os.urandom(1 << 19))
block = struct.pack("<%df" % len(noise), *(v / 65536.0 for v in noise))
left = minutes * 60 * rate * channels * 4
while left > 0:
    chunk = block[:min(left, len(block))]
    out.write(chunk)
    left -= len(chunk)
"""


def high_water_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def measure(tool, folder, minutes):
    """The tool's own peak and the process's, in MB, and its processor seconds."""
    output = os.path.join(folder, "long.wav")
    feeder = subprocess.Popen([sys.executable, "-c", FEEDER, str(minutes), str(RATE), str(CHANNELS)],
                              stdout=subprocess.PIPE)
    pid = os.posix_spawn(tool, [tool, "-", output, "--bits", "16", "--tail", "0", "--quiet", "--force"],
                         os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, feeder.stdout.fileno(), 0),
                                                   (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    feeder.stdout.close()
    own = 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        own = max(own, high_water_kb(pid) or 0)
        time.sleep(0.01)
    feeder.wait()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("vesk-audition failed on %d minutes" % minutes)
    if os.path.getsize(output) < 44 + minutes * 60 * RATE * CHANNELS * 2:
        sys.exit("the output of %d minutes is short" % minutes)
    os.unlink(output)
    return own / 1024.0, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def main():
    args = sys.argv[1:]
    minutes = (10, 120)
    if "--minutes" in args:
        at = args.index("--minutes")
        minutes = (int(args[at + 1]), int(args[at + 2]))
        del args[at:at + 3]
    build = args[0] if args else os.path.join(ROOT, "build", "native")
    tool = os.path.join(build, "vesk-audition")
    folder = tempfile.mkdtemp(prefix="audition-memory-", dir=build)
    try:
        runs = [measure(tool, folder, m) for m in minutes]
    finally:
        shutil.rmtree(folder)
    for m, (own, whole, seconds) in zip(minutes, runs):
        print("%4d min: peak resident %5.1f MB (process, at most %5.1f MB), %5.1f s of processor time"
              % (m, own, whole, seconds))
    print("ratios, long to short: memory %.2f, time %.2f, length %.2f"
          % (runs[1][0] / runs[0][0], runs[1][2] / runs[0][2], minutes[1] / minutes[0]))


if __name__ == "__main__":
    main()
