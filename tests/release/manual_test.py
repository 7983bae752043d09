"""Opens the manual page in headless Chromium, as a user's browser would open
the downloaded file: it must load without errors, fetch nothing from outside
itself, and show the impulse-response plot and the table of the factory
presets. Leaves a screenshot of the page.

Usage: manual_test.py MANUAL_HTML SCREENSHOT_PNG
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Written into a copy of the page: reports what the browser made of it.
PROBE = """
<script>
window.addEventListener("load", () => {
  const plots = [...document.images].filter(i => i.src.startsWith("data:image/png"));
  const shown = plots.filter(i => i.complete && i.naturalWidth > 0 && i.getBoundingClientRect().height > 100);
  const fetched = performance.getEntriesByType("resource").map(r => r.name);
  const presets = [...document.querySelectorAll("table")]
    .filter(t => t.rows[0].cells[0].textContent === "Preset").map(t => t.rows.length - 1);
  document.body.setAttribute("data-probe",
    JSON.stringify({images: document.images.length, plots: plots.length, shown: shown.length, fetched, presets}));
});
window.addEventListener("error", e => console.error("page error: " + e.message), true);
</script>
"""


def chromium():
    for name in (os.environ.get("VESK_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit("manual_test.py: no chromium on PATH (Debian: chromium); VESK_CHROMIUM names another")


def run_browser(url, profile, *extra):
    command = [chromium(), "--headless", "--disable-gpu", "--no-first-run", "--disable-quic",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
               "--virtual-time-budget=5000", "--window-size=1100,3600", *extra, url]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.insert(1, "--no-sandbox")  # Chromium refuses to start as root otherwise
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


def main(manual, screenshot):
    with tempfile.TemporaryDirectory() as work:
        probed = os.path.join(work, "probed.html")
        with open(manual, encoding="utf-8") as f:
            page = f.read()
        with open(probed, "w", encoding="utf-8") as f:
            f.write(page.replace("</body>", PROBE + "</body>"))

        result = run_browser("file://" + probed, os.path.join(work, "profile-1"), "--dump-dom")
        console = [line for line in result.stderr.splitlines() if "CONSOLE" in line or "page error" in line]
        probe = re.search(r'data-probe="([^"]*)"', result.stdout)
        failures = []
        if result.returncode != 0:
            failures.append("chromium exited with %d" % result.returncode)
        if console:
            failures.append("console messages: " + " | ".join(console))
        if not probe:
            failures.append("the page never finished loading")
        else:
            report = probe.group(1).replace("&quot;", '"')
            print("page:", report)
            if '"shown":1' not in report or '"plots":1' not in report:
                failures.append("the impulse-response plot is not shown: " + report)
            if '"fetched":[]' not in report:
                failures.append("the page fetches from outside itself: " + report)
            # Whatever editions the build has, the manual lists the presets.
            if not re.search(r'"presets":\[[1-9][0-9]*\]', report):
                failures.append("the page has no table of the factory presets: " + report)

        shot = run_browser("file://" + os.path.abspath(manual), os.path.join(work, "profile-2"),
                           "--screenshot=" + os.path.abspath(screenshot), "--hide-scrollbars")
        if shot.returncode != 0 or not os.path.getsize(screenshot):
            failures.append("no screenshot")
        else:
            print("screenshot:", screenshot)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(*sys.argv[1:3])
