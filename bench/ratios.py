#!/usr/bin/env python3
"""Runs the engine benchmarks once and prints every engine's cost as a ratio
to the reference engine measured in the same run, and the module's costs.
Only the engines this CPU runs are timed; the others are named as skipped.
Exits non-zero, with the reason, when a benchmark fails.

Usage: bench/ratios.py [BUILD_DIR] [--callgrind]

--callgrind also counts instructions per sample for each engine at block
size 1024 under valgrind's callgrind, which does not depend on the
machine's load.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


class BenchmarkFailed(Exception):
    pass


def run(argv):
    result = subprocess.run(argv, capture_output=True, text=True)
    if result.returncode != 0:
        raise BenchmarkFailed("%s exited with %d: %s" % (" ".join(argv), result.returncode,
                                                        (result.stderr or result.stdout)[-500:]))
    return result.stdout


def engines(binary):
    """The library's engines, each with whether this CPU runs it."""
    listed = [line.split() for line in run([binary, "--list-engines"]).splitlines()]
    return [(name, state == "runs") for name, state in listed]


def run_benchmarks(binary):
    out = run([binary, "--benchmark_format=json", "--benchmark_min_time=0.5",
               "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"])
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            raise BenchmarkFailed("%s: %s" % (b["run_name"], b.get("error_message", "failed")))
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        block = int(name.split("/")[1])
        times[name] = b["real_time"] / block  # ns per stereo sample
    return times


def instructions_per_sample(binary, engine):
    if not shutil.which("valgrind"):
        raise BenchmarkFailed("--callgrind needs valgrind (scripts/install-packages.sh installs it)")
    # Each engine's function is named after it: processReference, processSse2, ...
    pattern = "vesk::process%s*" % engine.capitalize()
    with tempfile.TemporaryDirectory() as work:
        out_file = os.path.join(work, "callgrind.out")
        # The binary's counting mode runs exactly 100 calls of 1024 samples.
        run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
             "--toggle-collect=" + pattern, binary, "--count-instructions", engine])
        with open(out_file) as f:
            totals = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    if not totals:
        raise BenchmarkFailed("callgrind wrote no total for %s" % engine)
    return int(totals.group(1)) / (100 * 1024)


def report(binary, callgrind):
    listed = engines(binary)
    runs = [name for name, ok in listed if ok]
    for name, ok in listed:
        if not ok:
            print("skipped %s: this CPU cannot run it" % name)
    times = run_benchmarks(binary)

    print("ns per stereo sample, and speed-up over the reference in this run:")
    for block in (16, 64, 256, 1024):
        reference = times["BM_Engine_reference/%d" % block]
        line = "  block %4d: reference %6.2f" % (block, reference)
        for engine in runs[1:]:
            fast = times["BM_Engine_%s/%d" % (engine, block)]
            line += ", %s %6.2f (%.2fx)" % (engine, fast, reference / fast)
        print(line)
    chain = times["BM_ActivitySumChain/1024"]
    best = min(times["BM_Engine_%s/1024" % engine] for engine in runs)
    print("activity-sum chain alone: %.2f ns per sample; the fastest engine is %.2fx that floor"
          % (chain, best / chain))
    for block in (16, 64, 256, 1024):
        print("  module processBlock, block %4d: %6.2f ns per sample"
              % (block, times["BM_ModuleProcessBlock/%d" % block]))
    print("  idle watching, block 1024: %.3f ns per sample" % times["BM_ModuleIdleWatching/1024"])

    if callgrind:
        print("instructions per stereo sample (callgrind, block 1024):")
        for engine in runs:
            print("  %-9s %.1f" % (engine, instructions_per_sample(binary, engine)))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0] if args else "build/native"
    binary = os.path.join(build, "engine_bench")
    if not os.path.exists(binary):
        sys.exit("ratios.py: %s is not built (cmake --build --preset native)" % binary)
    try:
        report(binary, "--callgrind" in sys.argv)
    except BenchmarkFailed as failure:
        sys.exit("ratios.py: failed: %s" % failure)


if __name__ == "__main__":
    main()
