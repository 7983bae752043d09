"""What the pages claim about the tree, checked against it: the two pages
for people working on the code (docs/ARCHITECTURE.md, CONTRIBUTING.md) and
the README.

- A name in backticks exists as what it is: a path, a file, a target or
  program, a test, a preset, a word of the code; a qualified name (`A::b`,
  `a.b`) as such, not merely its parts somewhere. Commands, flags and output
  (anything with a space, a leading dash or a wildcard) are not names. The
  README names many values for users (`mix`, `gated`): of it, only what
  looks like the tree's (paths in the tree, VESK_ names, vesk- and
  underscored names) is read.
- "`x`, a static library" and "Interface targets (`a`, `b`)": the target is
  of that kind.
- "the test `t`", "the `t` test": a test or test program of that name.
- "`name` in `file`": that file holds the name.
- The architecture page gives every source folder its paragraph, and
  CONTRIBUTING's map of where a change belongs names every one.

Each check is also seen to fail, on a page with planted false claims.

Usage: pages_test.py SOURCE_DIR
"""
import json
import os
import re
import subprocess
import sys
import unittest

ROOT = None
PAGES = ("docs/ARCHITECTURE.md", "CONTRIBUTING.md")
README = "README.md"
# Placeholders that stand for a name the reader picks.
PLACEHOLDERS = {"processXxx", "reverb/engine_xxx.cpp", "VESK_ENGINE_XXX"}
# What a build makes, not the tree.
BUILT = "build/"
# Folders of the tree that hold no source of a target of their own.
NOT_SOURCE = {"tests", "bench", "docs"}
SOURCE_FILE = re.compile(r"\.(h|cpp|py|sh|txt|md|dot|svg|in|json|cmake|js|html|ttl)$")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(?:(?:::|\.)[A-Za-z_][A-Za-z0-9_]*)*(?:\(\))?$")
CODE = re.compile(r"\.(h|cpp|in|txt|cmake|py|sh|json|js|html)$")
KINDS = {"static": "STATIC", "shared": "SHARED", "object": "OBJECT", "interface": "INTERFACE",
         "module": "MODULE"}


def tracked_files(root):
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=root,
                            capture_output=True, text=True)
    if listed.returncode == 0 and listed.stdout:
        return [f for f in listed.stdout.split() if os.path.exists(os.path.join(root, f))]
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return found


class Tree:
    """The tree as the checks see it: its files, the text of its code, its
    targets with their kinds, its test names and its presets."""

    def __init__(self, root):
        self.root = root
        self.files = tracked_files(root)
        self.texts = {}
        for path in self.files:
            # Not this test itself, whose planted claims would hold them true.
            if CODE.search(path) and "corpus" not in path and path != "tests/docs/pages_test.py":
                with open(os.path.join(root, path), errors="replace") as f:
                    self.texts[path] = f.read()
        self.code = "\n".join(self.texts.values())
        self.words = set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", self.code))
        cmake = {p: t for p, t in self.texts.items() if p.endswith(("CMakeLists.txt", ".cmake"))}
        self.build_text = "\n".join(t for p, t in self.texts.items() if p.endswith((".txt", ".cmake", ".py", ".sh")))
        # Library targets by name, with their kind; a name made in a loop
        # (`vesk-web-${variant}`) stands as a pattern.
        self.kinds = {}
        self.target_patterns = []
        for text in cmake.values():
            for command, name, rest in re.findall(r"\b(add_library|add_executable|add_custom_target)\(\s*([^\s)]+)([^)]*)",
                                                  text):
                kind = "EXECUTABLE" if command == "add_executable" else "CUSTOM"
                if command == "add_library":
                    given = re.match(r"\s*(STATIC|SHARED|MODULE|OBJECT|INTERFACE)\b", rest)
                    kind = given.group(1) if given else "STATIC"
                if "${" in name:
                    self.target_patterns.append(re.compile(re.sub(r"\\\$\\\{\w+\\\}", "[A-Za-z0-9_]+", re.escape(name))))
                else:
                    self.kinds[name] = kind
        self.test_words = set()
        for path, text in cmake.items():
            if path.startswith("tests/"):
                self.test_words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text))
        with open(os.path.join(root, "CMakePresets.json")) as f:
            presets = json.load(f)
        self.presets = {p["name"] for key in ("configurePresets", "workflowPresets") for p in presets.get(key, [])}
        self.folders = sorted(d for d in os.listdir(root)
                              if os.path.isfile(os.path.join(root, d, "CMakeLists.txt")) and d not in NOT_SOURCE)

    def is_target(self, name):
        return name in self.kinds or any(p.fullmatch(name) for p in self.target_patterns)

    def declares(self, scope, member):
        """Whether the body of a declaration of `scope` (a class, struct,
        namespace or enum) holds `member`."""
        declaration = re.compile(r"\b(?:class|struct|namespace|enum(?:\s+class)?)\s+%s\b[^;{]*\{" % re.escape(scope))
        word = re.compile(r"\b%s\b" % re.escape(member))
        for text in self.texts.values():
            for found in declaration.finditer(text):
                depth, end = 1, found.end()
                while depth > 0 and end < len(text):
                    depth += {"{": 1, "}": -1}.get(text[end], 0)
                    end += 1
                if word.search(text, found.end(), end):
                    return True
        return False

    def file_named(self, name):
        if "/" in name:
            return name if os.path.exists(os.path.join(self.root, name)) else None
        return next((f for f in self.files if os.path.basename(f) == name), None)


def backticked(text):
    return re.findall(r"`([^`\n]+)`", text)


def is_name(span):
    return not re.search(r"\s|^-|[*|=]", span) and span not in PLACEHOLDERS and not span.startswith(BUILT)


def name_exists(tree, name):
    if "/" in name:
        return os.path.exists(os.path.join(tree.root, name))
    if SOURCE_FILE.search(name):
        # A file of the tree, or one a build makes under a name its scripts give.
        return tree.file_named(name) is not None or name in tree.build_text
    if re.match(r"^[a-z0-9]+(-[a-z0-9]+)+$", name):  # a program, target or preset
        return tree.is_target(name) or name in tree.presets
    if IDENTIFIER.match(name):
        bare = re.sub(r"\(\)$", "", name)
        parts = re.split(r"::|\.", bare)
        if len(parts) == 1:
            return bare in tree.words or tree.is_target(bare) or bare in tree.presets
        # A qualified name: as written (a.b also as a->b), or its last part
        # beside the declaration of what it belongs to.
        spelled = {bare, bare.replace(".", "->")}
        return any(s in tree.code for s in spelled) or tree.declares(parts[-2], parts[-1])
    return False


def readme_names(text):
    """The README's names that look like the tree's."""
    names = []
    for span in backticked(text):
        if not is_name(span) or span.startswith(("/", "~", "$")) or ":" in span:
            continue
        if "/" in span:
            top = span[2:] if span.startswith("./") else span
            if os.path.exists(os.path.join(ROOT, top.split("/")[0])):
                names.append(span)
        elif span.startswith(("VESK_", "vesk-", "vesk_")) or "_" in span:
            names.append(span)
    return names


def false_claims(tree, text, names):
    """What `text` claims that the tree does not hold, in words."""
    wrong = ["`%s` is not in the tree" % n for n in names if not name_exists(tree, n)]
    flat = re.sub(r"\s+", " ", text)
    for name, kind in re.findall(r"`(\w+)`,? an? (static|shared|object|interface|module) library", flat):
        if tree.kinds.get(name) != KINDS[kind]:
            wrong.append("`%s` is called a %s library, but it is %s" % (name, kind, tree.kinds.get(name, "no library")))
    for listed in re.findall(r"[Ii]nterface targets \(([^)]*)\)", flat):
        for name in backticked(listed):
            if tree.kinds.get(name) != "INTERFACE":
                wrong.append("`%s` is called an interface target, but it is %s" % (name, tree.kinds.get(name, "no library")))
    for name in re.findall(r"\btest `(\w+)`", flat) + re.findall(r"`(\w+)` test\b", flat):
        if name not in tree.test_words:
            wrong.append("`%s` is called a test, but no test has that name" % name)
    for name, path in re.findall(r"`([A-Za-z_]\w*)(?:\(\))?` in `([\w./-]+\.\w+)`", flat):
        if name in PLACEHOLDERS or path in PLACEHOLDERS:
            continue
        found = tree.file_named(path)
        if found is None or not re.search(r"\b%s\b" % re.escape(name), tree.texts.get(found, "")):
            wrong.append("`%s` is said to be in `%s`, which does not hold it" % (name, path))
    return wrong


def folders_left_out(tree, architecture, contributing):
    """The source folders that the architecture page gives no paragraph, or
    that CONTRIBUTING's map of where a change belongs does not name."""
    opening = contributing.split("\n## ")[0]
    wrong = ["docs/ARCHITECTURE.md gives `%s/` no paragraph" % f for f in tree.folders
             if "**`%s/` —" % f not in architecture]
    wrong += ["CONTRIBUTING.md's map of the folders leaves out `%s/`" % f for f in tree.folders
              if "`%s/`" % f not in opening]
    return wrong


def read(page):
    with open(os.path.join(ROOT, page)) as f:
        return f.read()


class PagesClaimWhatIsTrue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = Tree(ROOT)

    def test_developer_pages(self):
        checked = 0
        for page in PAGES:
            text = read(page)
            names = [n for n in backticked(text) if is_name(n)]
            checked += len(names)
            self.assertEqual(false_claims(self.tree, text, names), [], page)
        # The pages name well over this many things: a test that checks
        # nothing must not pass.
        self.assertGreater(checked, 200)

    def test_readme(self):
        text = read(README)
        names = readme_names(text)
        self.assertGreater(len(names), 10)
        self.assertEqual(false_claims(self.tree, text, names), [])

    def test_every_source_folder_is_mapped(self):
        self.assertGreater(len(self.tree.folders), 6)
        self.assertEqual(folders_left_out(self.tree, read(PAGES[0]), read(PAGES[1])), [])


class PlantedClaims(unittest.TestCase):
    """Each check fails on a claim planted against the real tree."""

    @classmethod
    def setUpClass(cls):
        cls.tree = Tree(ROOT)

    def test_each_false_claim_is_caught(self):
        planted = {
            "a file that is not there": "the sample loop is in `reverb/sample_loop.cpp`.",
            "a member beside the wrong type": "the engine answers `Reverberator::describePin`.",
            "a member of a record that lacks it": "the host reads `record.volume`.",
            "a target that is not there": "the tool `vesk-mixer` plays it.",
            "a static library called an interface": "Interface targets (`vesk_boundary`, `vesk_module_hosts`).",
            "an interface library called static": "all that in `vesk_pin_set`, a static library.",
            "a test that is not there": "the test `pages_never_lie` holds it.",
            "a name in a file that lacks it": "The table is `engines` in `reverb/tuning.h`.",
        }
        for what, text in planted.items():
            with self.subTest(what):
                names = [n for n in backticked(text) if is_name(n)]
                self.assertNotEqual(false_claims(self.tree, text, names), [], text)

    def test_a_folder_left_out_is_caught(self):
        architecture, contributing = read(PAGES[0]), read(PAGES[1])
        self.assertNotEqual(folders_left_out(self.tree, architecture.replace("**`driver/` —", "**driver —"),
                                             contributing), [])
        self.assertNotEqual(folders_left_out(self.tree, architecture, contributing.replace("`web/`", "web")), [])


if __name__ == "__main__":
    ROOT = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
