#!/usr/bin/env python3
"""Times the module library as it ships on every target, through its exports:
x86-64 and i386 Linux, and Module.sem under wine. Each target's run compares
one copy of the library per forced engine, and the automatic choice, with the
reference engine's copy in the same run.

Usage: bench/library_ratios.py [TARGET ...]   (native, linux32, win32; default all)
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINES = ("reference", "sse2", "avx2", "avx512")


def command(target):
    build = os.path.join(ROOT, "build", target)
    if target == "win32":
        libraries = ["%s=bench\\bench-%s.sem" % (e, e) for e in ENGINES] + ["auto=Module.sem"]
        return build, [os.path.join(ROOT, "tests", "run-under-wine.sh"), "library_bench.exe"] + libraries
    libraries = ["%s=bench/bench-%s.so" % (e, e) for e in ENGINES] + ["auto=./vesk-reverb.so"]
    return build, ["./library_bench"] + libraries


def main():
    targets = sys.argv[1:] or ["native", "linux32", "win32"]
    for target in targets:
        build, argv = command(target)
        print("== %s" % target, flush=True)
        if not os.path.exists(os.path.join(build, "library_bench" + (".exe" if target == "win32" else ""))):
            print("  not built (cmake --build --preset %s)" % target)
            continue
        result = subprocess.run(argv, cwd=build, capture_output=True, text=True)
        print(result.stdout.rstrip() if result.returncode == 0 else "  failed: " + result.stderr[-500:])


if __name__ == "__main__":
    main()
