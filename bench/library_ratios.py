#!/usr/bin/env python3
"""Times the module library as it ships on every target, through its exports:
x86-64 and i386 Linux, and Module.sem under wine. Each target's run compares
one copy of the library per forced engine (the copies the build makes), and
the automatic choice, with the reference engine's copy in the same run.
library_bench leaves out, and names, the copies whose engine this CPU cannot
run. Exits non-zero, with the reason, when a run fails.

Usage: bench/library_ratios.py [TARGET ...]   (native, linux32, win32; default all)
"""
import glob
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def command(target):
    build = os.path.join(ROOT, "build", target)
    suffix = ".sem" if target == "win32" else ".so"
    copies = sorted(os.path.basename(p)[len("bench-"):-len(suffix)]
                    for p in glob.glob(os.path.join(build, "bench", "bench-*" + suffix)))
    # The reference copy first: the others are measured against it.
    copies.sort(key=lambda engine: engine != "reference")
    if target == "win32":
        libraries = ["%s=bench\\bench-%s.sem" % (e, e) for e in copies] + ["auto=Module.sem"]
        return build, copies, [os.path.join(ROOT, "tests", "run-under-wine.sh"), "library_bench.exe"] + libraries
    libraries = ["%s=bench/bench-%s.so" % (e, e) for e in copies] + ["auto=./vesk-reverb.so"]
    return build, copies, ["./library_bench"] + libraries


def main():
    targets = sys.argv[1:] or ["native", "linux32", "win32"]
    failed = []
    for target in targets:
        build, copies, argv = command(target)
        print("== %s" % target, flush=True)
        if not os.path.exists(os.path.join(build, "library_bench" + (".exe" if target == "win32" else ""))) \
                or "reference" not in copies:
            print("  not built (cmake --build --preset %s)" % target)
            failed.append(target)
            continue
        result = subprocess.run(argv, cwd=build, capture_output=True, text=True)
        if result.returncode == 0:
            print(result.stdout.rstrip())
        else:
            print("  failed (exit %d): %s" % (result.returncode, (result.stderr or result.stdout)[-500:].strip()))
            failed.append(target)
    if failed:
        sys.exit("library_ratios.py: failed: %s" % " ".join(failed))


if __name__ == "__main__":
    main()
