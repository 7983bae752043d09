#!/usr/bin/env python3
"""Compares two builds of the shipped libraries side by side in one run, for
instance those of a commit and of its parent built in two worktrees: for
each target (x86-64 and i386 Linux, Module.sem under wine, the web edition
under Node) the library with the engine chosen at load and each copy with
an engine forced, of both builds, take turns round after round on one
processor, at blocks of 64 and 1024. Prints, per library, its median cost
and its speed-up over the new build's reference-engine copy (the plain
scalar arithmetic) in the same round, and for each pair the new build's
speed-up over the old one's, each as the median over the rounds with the
smallest and largest. A benchmark, not a test: it asserts no time, and
exits non-zero only when a run fails or a build is missing.

Usage: bench/compare_builds.py [--quick] [--targets T,T...] OLD_TREE NEW_TREE
  OLD_TREE, NEW_TREE: source trees whose build/PRESET folders hold the
  built presets (cmake --build --preset PRESET); the same tree twice
  compares a build with itself. Only OLD_TREE's libraries are used: the
  timing harness (library_bench, and this folder's scripts) and the
  reference-engine copy are NEW_TREE's, so NEW_TREE is the tree that has
  this script. Targets: native, linux32, win32, web (default all).
  --quick: few short rounds, to see that it runs.
  Each render is a few milliseconds of work, so one preemption skews a
  round: start it on an idle processor (taskset -c N), which it keeps.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGETS = ["native", "linux32", "win32", "web"]
BLOCKS = [64, 1024]


class RunFailed(Exception):
    pass


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def library_subjects(tree, target):
    """The shipped library and the forced-engine copies of one build, by name."""
    build = os.path.join(tree, "build", target)
    suffix = ".sem" if target == "win32" else ".so"
    shipped = os.path.join(build, "Module.sem" if target == "win32" else "vesk-reverb.so")
    if not os.path.exists(shipped):
        raise RunFailed("no %s (cmake --build --preset %s in %s)" % (shipped, target, tree))
    subjects = {"auto": shipped}
    for copy in sorted(glob.glob(os.path.join(build, "bench", "bench-*" + suffix))):
        subjects[os.path.basename(copy)[len("bench-"):-len(suffix)]] = copy
    return subjects


def web_subjects(tree):
    web = os.path.join(tree, "build", "web", "web")
    subjects = {"auto": os.path.join(web, "vesk-web-simd.js"), "reference": os.path.join(web, "vesk-web-plain.js")}
    for script in subjects.values():
        if not os.path.exists(script):
            raise RunFailed("no %s (cmake --build --preset web in %s)" % (script, tree))
    return subjects


def run(argv, cwd):
    try:
        result = subprocess.run(argv, cwd=cwd, capture_output=True, text=True)
    except OSError as error:
        raise RunFailed("cannot run %s: %s" % (argv[0], error.strerror))
    if result.returncode != 0:
        raise RunFailed("%s exited with %d: %s" % (os.path.basename(argv[0]), result.returncode,
                                                   (result.stderr or result.stdout)[-500:].strip()))
    return result.stdout


def measure(target, old_tree, new_tree, rounds, seconds):
    """Every render's ns per stereo frame: {(name, block): [by round]}, and the
    names in order, with what the bench said it skipped."""
    if target == "web":
        old, new = web_subjects(old_tree), web_subjects(new_tree)
    else:
        old, new = library_subjects(old_tree, target), library_subjects(new_tree, target)
        if "reference" not in new:
            raise RunFailed("no reference-engine copy in %s (the preset builds the forced-engine copies "
                            "with the benchmarks)" % os.path.join(new_tree, "build", target, "bench"))
    names = ["reference"] + ["%s:%s" % (side, engine) for engine in sorted(set(old) | set(new), key=order)
                             for side, subjects in (("old", old), ("new", new)) if engine in subjects]
    paths = {"reference": new["reference"]}
    paths.update({"old:" + e: p for e, p in old.items()})
    paths.update({"new:" + e: p for e, p in new.items()})
    if target == "web":
        argv = ["node", os.path.join(ROOT, "bench", "web_engine_bench.js"), str(rounds), str(seconds)]
        argv += [str(b) for b in BLOCKS] + ["%s=%s" % (n, paths[n]) for n in names]
        cwd = new_tree
    else:
        cwd = os.path.join(new_tree, "build", target)
        options = ["--blocks", ",".join(str(b) for b in BLOCKS), "--rounds", str(rounds), "--seconds", str(seconds),
                   "--each"]
        if target == "win32":
            argv = [os.path.join(ROOT, "tests", "run-under-wine.sh"), "library_bench.exe"] + options
            argv += ["%s=%s" % (n, windows_path(paths[n])) for n in names]
        else:
            argv = ["./library_bench"] + options + ["%s=%s" % (n, paths[n]) for n in names]
        harness = os.path.join(cwd, "library_bench.exe" if target == "win32" else "library_bench")
        if not os.path.exists(harness):
            raise RunFailed("no %s: the new tree's harness times both builds" % harness)
    times, skipped = {}, []
    for line in run(argv, cwd).splitlines():
        words = line.split()
        if words[:1] == ["each"]:
            times.setdefault((words[1], int(words[2])), []).append(float(words[4]))
        elif words[:1] == ["skipped"]:
            skipped.append(line.strip())
    return times, [n for n in names if (n, BLOCKS[0]) in times], skipped


def order(engine):
    """The chosen engine first, then the reference, then the rest by name."""
    return (engine != "auto", engine != "reference", engine)


def spread(values):
    return "%.2fx (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def report(target, times, names, skipped):
    print("== %s: ns per stereo frame (median), speed-up over the new reference engine in the same round, "
          "and new over old (median, smallest-largest over the rounds)" % target)
    for line in skipped:
        print("  " + line)
    for block in BLOCKS:
        base = times[("reference", block)]
        print("  block %d:" % block)
        for name in names[1:]:
            ns = times[(name, block)]
            row = "    %-14s %7.2f  %s" % (name, statistics.median(ns), spread([b / t for b, t in zip(base, ns)]))
            if name.startswith("new:") and ("old:" + name[4:], block) in times:
                old = times[("old:" + name[4:], block)]
                row += "   new/old %s" % spread([o / t for o, t in zip(old, ns)])
            print(row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--targets", default=",".join(TARGETS))
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    args.old, args.new = os.path.abspath(args.old), os.path.abspath(args.new)
    rounds, seconds = (3, 1) if args.quick else (31, 5)
    # Everything on the one processor this started on: on a shared machine
    # each processor's speed varies on its own.
    if os.path.exists("/proc/self/stat"):
        with open("/proc/self/stat") as stat:
            os.sched_setaffinity(0, {int(stat.read().rsplit(")", 1)[1].split()[36])})
    print("old: %s\nnew: %s\n%d rounds of %d s of noise per library and block" % (args.old, args.new, rounds, seconds))
    failed = []
    for target in args.targets.split(","):
        if target not in TARGETS:
            sys.exit("compare_builds.py: no target %s (%s)" % (target, ", ".join(TARGETS)))
        try:
            report(target, *measure(target, args.old, args.new, rounds, seconds))
        except RunFailed as failure:
            print("== %s: failed: %s" % (target, failure))
            failed.append(target)
        sys.stdout.flush()
    if failed:
        sys.exit("compare_builds.py: failed: %s" % " ".join(failed))


if __name__ == "__main__":
    main()
