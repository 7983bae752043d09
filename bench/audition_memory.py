#!/usr/bin/env python3
"""Measures what vesk-audition holds while it renders a long recording: the
peak resident memory and the processor time of one run, for a short
recording (the baseline) and a long one in the same run, streamed through a
pipe as a WAV whose length is left open (16-bit stereo noise at 44.1 kHz)
and written to a 16-bit WAV file in a scratch folder of the build tree. A
render held in memory would grow with the length; a stream stays put, and
its time grows as the length does.

Usage: bench/audition_memory.py [BUILD] [--minutes SHORT LONG]
       (default build/native, 10 and 120 minutes)
"""
import os
import shutil
import struct
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE, CHANNELS, BYTES = 44100, 2, 2


def open_length_header():
    # As a program writing to a pipe leaves it: the lengths unknown.
    fmt = struct.pack("<HHIIHH", 1, CHANNELS, RATE, RATE * CHANNELS * BYTES, CHANNELS * BYTES, 8 * BYTES)
    return (b"RIFF" + struct.pack("<I", 0x7FFFF024) + b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"data" + struct.pack("<I", 0x7FFFF000))


def feed(pipe, minutes):
    # A megabyte of noise, again and again: the tool cannot tell.
    block = os.urandom(1 << 20)
    left = minutes * 60 * RATE * CHANNELS * BYTES
    with os.fdopen(pipe, "wb") as out:
        out.write(open_length_header())
        while left > 0:
            chunk = block[:min(left, len(block))]
            out.write(chunk)
            left -= len(chunk)


def measure(tool, folder, minutes):
    """Peak resident MB and processor seconds of one run."""
    read_end, write_end = os.pipe()
    output = os.path.join(folder, "long.wav")
    pid = os.fork()
    if pid == 0:
        os.dup2(read_end, 0)
        os.close(read_end)
        os.close(write_end)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.execv(tool, [tool, "-", output, "--bits", "16", "--tail", "0", "--quiet", "--force"])
    os.close(read_end)
    feeder = threading.Thread(target=feed, args=(write_end, minutes))
    feeder.start()
    _, status, usage = os.wait4(pid, 0)
    feeder.join()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("vesk-audition failed on %d minutes" % minutes)
    expected = 44 + minutes * 60 * RATE * CHANNELS * BYTES
    if os.path.getsize(output) < expected:
        sys.exit("the output of %d minutes is short" % minutes)
    os.unlink(output)
    return usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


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
        short = measure(tool, folder, minutes[0])
        long = measure(tool, folder, minutes[1])
    finally:
        shutil.rmtree(folder)
    print("%4d min: peak resident %6.1f MB, %6.1f s of processor time" % (minutes[0], short[0], short[1]))
    print("%4d min: peak resident %6.1f MB, %6.1f s of processor time" % (minutes[1], long[0], long[1]))
    print("ratios, long to short: memory %.2f, time %.2f, length %.2f"
          % (long[0] / short[0], long[1] / short[1], minutes[1] / minutes[0]))


if __name__ == "__main__":
    main()
