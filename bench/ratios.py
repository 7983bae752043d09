#!/usr/bin/env python3
"""Runs the engine benchmarks once and prints every engine's cost as a ratio
to the reference engine measured in the same run, and the module's costs.

Usage: bench/ratios.py [BUILD_DIR] [--callgrind]

--callgrind also counts instructions per sample for each engine at block
size 1024 under valgrind's callgrind, which does not depend on the
machine's load.
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def run_benchmarks(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.5",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median" or b.get("error_occurred"):
            continue
        name = b["run_name"]
        block = int(name.split("/")[1])
        times[name] = b["real_time"] / block  # ns per stereo sample
    return times


def instructions_per_sample(binary, engine):
    pattern = {"reference": "vesk::processReference*", "sse2": "vesk::processSse2*",
               "avx2": "vesk::processAvx2*", "avx512": "vesk::processAvx512*"}[engine]
    with tempfile.TemporaryDirectory() as work:
        out_file = os.path.join(work, "callgrind.out")
        # The binary's counting mode runs exactly 100 calls of 1024 samples.
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
             "--toggle-collect=" + pattern, binary, "--count-instructions", engine],
            capture_output=True, text=True)
        if result.returncode != 0:
            return None
        with open(out_file) as f:
            totals = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    return int(totals.group(1)) / (100 * 1024) if totals else None


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0] if args else "build/native"
    binary = os.path.join(build, "engine_bench")
    times = run_benchmarks(binary)

    print("ns per stereo sample, and speed-up over the reference in this run:")
    for block in (16, 64, 256, 1024):
        reference = times.get("BM_Engine_reference/%d" % block)
        line = "  block %4d: reference %6.2f" % (block, reference)
        for engine in ("sse2", "avx2", "avx512"):
            fast = times.get("BM_Engine_%s/%d" % (engine, block))
            if fast:
                line += ", %s %6.2f (%.2fx)" % (engine, fast, reference / fast)
        print(line)
    chain = times.get("BM_ActivitySumChain/1024")
    best = min(t for n, t in times.items() if n.startswith("BM_Engine_") and n.endswith("/1024"))
    print("activity-sum chain alone: %.2f ns per sample; the fastest engine is %.2fx that floor"
          % (chain, best / chain))
    for block in (16, 64, 256, 1024):
        module = times.get("BM_ModuleProcessBlock/%d" % block)
        print("  module processBlock, block %4d: %6.2f ns per sample" % (block, module))
    idle = times.get("BM_ModuleIdleWatching/1024")
    print("  idle watching, block 1024: %.3f ns per sample" % idle)

    if "--callgrind" in sys.argv:
        print("instructions per stereo sample (callgrind, block 1024):")
        for engine in ("reference", "sse2", "avx2", "avx512"):
            count = instructions_per_sample(binary, engine)
            print("  %-9s %s" % (engine, "%.1f" % count if count else "not measured"))


if __name__ == "__main__":
    main()
