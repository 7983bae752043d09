"""Fills the manual page with the impulse-response figures and plot that
vesk-audition rendered, embedding the plot so that the page works offline.

Usage: make_manual.py TEMPLATE REPORT_DIR VERSION COPYRIGHT OUTPUT PRESETS_TABLE

PRESETS_TABLE holds the table of the factory presets.
"""
import base64
import html
import json
import sys


def seconds(fit):
    return "%.2f s" % fit["seconds"] if fit else "—"


def main(template_path, report_dir, version, copyright_line, output_path, presets_path):
    with open(report_dir + "/ir.json") as f:
        report = json.load(f)
    with open(report_dir + "/ir.png", "rb") as f:
        plot = base64.b64encode(f.read()).decode("ascii")
    volts = report["settings_volts"]
    rows = "\n".join(
        "<tr><td>%s</td><td>%s</td><td>%s</td></tr>"
        % (c["channel"], seconds(c.get("T20")), seconds(c.get("T30")))
        for c in report["channels"])
    values = {
        "VERSION": html.escape(version),
        "COPYRIGHT": html.escape(copyright_line),
        "SIZE": "%g" % volts["size"],
        "WIDTH": "%g" % volts["width"],
        "DAMP": "%g" % volts["damp"],
        "MIX": "%g" % volts["mix"],
        "RATE": "%d" % report["sample_rate"],
        "THEORY": "%.2f" % report["theoretical_decay_seconds"],
        "DECAY_ROWS": rows,
        "PLOT": plot,
    }
    with open(presets_path, encoding="utf-8") as f:
        values["PRESETS"] = f.read()
    with open(template_path, encoding="utf-8") as f:
        page = f.read()
    for key, value in values.items():
        page = page.replace("@" + key + "@", value)
    with open(output_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main(*sys.argv[1:])
