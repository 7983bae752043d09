#!/usr/bin/env python3
"""Lists every test case that was skipped, with its reason, from the reports
that the test runs leave in each build tree: GoogleTest's XML report of every
test program (test-reports/*.xml) and CTest's JUnit report of whole tests
(ctest-report.xml). A case that skips passes in CTest's eyes; here it shows.

Usage: scripts/list-skips.py BUILD_DIR ...   Prints nothing when nothing skipped.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ElementTree


def skips(report):
    """(test name, reason) of every skipped case in one report."""
    try:
        root = ElementTree.parse(report).getroot()
    except ElementTree.ParseError as error:
        return [(os.path.basename(report), "unreadable report: %s" % error)]
    found = []
    for case in root.iter("testcase"):
        skipped = case.find("skipped")
        if skipped is None and case.get("result") != "skipped" and case.get("status") not in ("notrun", "disabled"):
            continue
        name = case.get("name", "?")
        if case.get("classname"):
            name = "%s.%s" % (case.get("classname"), name)
        reason = ""
        if skipped is not None:
            reason = (skipped.get("message") or skipped.text or "").strip()
        found.append((name, " ".join(reason.split()) or "no reason given"))
    return found


def main():
    for build in sys.argv[1:]:
        target = os.path.basename(os.path.normpath(build))
        reports = sorted(glob.glob(os.path.join(build, "test-reports", "*.xml")))
        reports += glob.glob(os.path.join(build, "ctest-report.xml"))
        for report in reports:
            for name, reason in skips(report):
                print("skipped  %-10s %s: %s" % (target, name, reason))


if __name__ == "__main__":
    main()
