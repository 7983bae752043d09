#!/usr/bin/env python3
"""The web edition's cost against the native engine's, side by side in one
run: the page's SIMD and plain scripts in headless Chromium and Firefox ESR
(the page's own measure, web/cost.js) and the native SSE2 engine
(bench/driver_bench.cpp, driver_bench-sse2), each running the module through
the host side's driver at calls of 128 frames on the same noise, in
alternating rounds on one processor so that all see the same machine.
Prints each one's best ns per frame and its ratio to native; the target
for the SIMD script is at most 1.5. A benchmark, not a test: it asserts
nothing.

Usage: bench/web_cost.py [NATIVE_BUILD_DIR [WEB_BUILD_DIR]]
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
from browser import BROWSERS  # noqa: E402

ROUNDS = 10
# Each measurement: the best of twenty runs of 30 s of audio (some 20 ms
# each) on a new instance, the first of which let the browser compile the
# hot code fully: Firefox takes longer than a few runs to.
RUNS, SECONDS = 20, 30.0


def native_ns(binary):
    return float(subprocess.run([binary, str(RUNS), str(SECONDS)], check=True, capture_output=True,
                                text=True).stdout.strip())


def browser_ns(browser, variant):
    return browser.evaluate(
        "(() => { const VeskWeb = new Function(document.getElementById('engine-%s').textContent +"
        " '\\nreturn VeskWeb;')(); return veskWebCost(VeskWeb, %d, %f, () => performance.now()); })()"
        % (variant, RUNS, SECONDS))


def main():
    # Everything measured runs on one processor, the browsers included: on
    # a shared machine each processor's speed varies on its own, and rounds
    # on different ones compare the processors as much as the code. The one
    # this started on, rather than the first, which the system may keep
    # busiest.
    if os.path.exists("/proc/self/stat"):
        with open("/proc/self/stat") as stat:
            processor = int(stat.read().rsplit(")", 1)[1].split()[36])
        os.sched_setaffinity(0, {processor})
    native_build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "native")
    web_build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "web")
    native = os.path.join(native_build, "driver_bench-sse2")
    page = os.path.join(os.path.abspath(web_build), "web", "vesk-reverb-web.html")
    for needed in (native, page):
        if not os.path.exists(needed):
            sys.exit("web_cost: no %s (build the native and web presets first)" % needed)
    times = {}
    with tempfile.TemporaryDirectory() as work:
        browsers = [kind(os.path.join(work, kind.name)) for kind in BROWSERS]
        try:
            for browser in browsers:
                browser.open("file://" + page)
                browser.wait_for("document.body !== null && document.body.dataset.ready === 'yes'")
            for _ in range(ROUNDS):
                times.setdefault("native SSE2 engine", []).append(native_ns(native))
                for browser in browsers:
                    for variant in ("simd", "plain"):
                        name = "%s, %s script" % (browser.name, "SIMD" if variant == "simd" else "plain")
                        times.setdefault(name, []).append(browser_ns(browser, variant))
        finally:
            for browser in browsers:
                browser.close()
    base = min(times["native SSE2 engine"])
    print("ns per frame through the driver at calls of 128, best of %d rounds each, side by side:" % ROUNDS)
    for name, values in times.items():
        print("  %-28s %7.2f  %.2fx native" % (name, min(values), min(values) / base))
    print("target: the SIMD script at most 1.5x native")


if __name__ == "__main__":
    main()
