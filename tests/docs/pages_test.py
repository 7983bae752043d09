"""The two pages for people working on the code (docs/ARCHITECTURE.md and
CONTRIBUTING.md) name files, folders, functions, types and targets in
backticks; every one of them must exist in the tree. Commands, flags and
output (anything with a space, a leading dash or a wildcard) are not names.

Usage: pages_test.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import unittest

ROOT = None
PAGES = ("docs/ARCHITECTURE.md", "CONTRIBUTING.md")
# Placeholders that stand for a name the reader picks.
PLACEHOLDERS = {"processXxx", "reverb/engine_xxx.cpp", "VESK_ENGINE_XXX"}
# What a build makes, not the tree.
BUILT = "build/"
SOURCE_FILE = re.compile(r"\.(h|cpp|py|sh|txt|md|dot|svg|in|json|cmake)$")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(?:(?:::|\.)[A-Za-z_][A-Za-z0-9_]*)*(?:\(.*\))?$")


def names_in(page):
    with open(os.path.join(ROOT, page)) as f:
        spans = re.findall(r"`([^`\n]+)`", f.read())
    return [s for s in spans
            if not re.search(r"\s|^-|[*|=]", s) and s not in PLACEHOLDERS and not s.startswith(BUILT)]


def tracked_files():
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                            capture_output=True, text=True)
    if listed.returncode == 0 and listed.stdout:
        return listed.stdout.split()
    found = []
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        found += [os.path.relpath(os.path.join(folder, f), ROOT) for f in files]
    return found


class PagesNameWhatExists(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = tracked_files()
        words, texts = set(), []
        for path in cls.files:
            if re.search(r"\.(h|cpp|in|txt|cmake|py|sh|json)$", path) and "corpus" not in path:
                with open(os.path.join(ROOT, path), errors="replace") as f:
                    texts.append(f.read())
                words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", texts[-1]))
        cls.words = words
        cls.text = "\n".join(texts)

    def exists(self, name):
        if "/" in name:
            return os.path.exists(os.path.join(ROOT, name))
        if SOURCE_FILE.search(name):
            return any(os.path.basename(f) == name for f in self.files)
        if re.match(r"^[a-z0-9]+(-[a-z0-9]+)+$", name):  # a program or target name
            return name in self.text
        if IDENTIFIER.match(name):
            bare = re.sub(r"\(.*\)$", "", name)
            return all(part in self.words for part in re.split(r"::|\.", bare))
        return False

    def test_every_name_exists(self):
        checked = 0
        for page in PAGES:
            for name in names_in(page):
                with self.subTest(page=page, name=name):
                    self.assertTrue(self.exists(name), "%s names `%s`, which is not in the tree" % (page, name))
                checked += 1
        # The pages name well over this many things: a test that checks
        # nothing must not pass.
        self.assertGreater(checked, 80)


if __name__ == "__main__":
    ROOT = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
