"""Writes a depfile that names every file of the source tree a configure
read, as CMake's file API lists them (its cmakeFiles reply), so that the
build draws the architecture picture again whenever one of them changes,
whichever folder it is in.

Usage: graph_inputs.py BUILD_TREE SOURCE_DIR OUTPUT DEPFILE
"""
import glob
import json
import os
import sys


def inputs(build_tree, source_dir):
    reply = os.path.join(build_tree, ".cmake", "api", "v1", "reply")
    with open(max(glob.glob(os.path.join(reply, "index-*.json")))) as f:
        index = json.load(f)
    listing = next(o for o in index["objects"] if o["kind"] == "cmakeFiles")
    with open(os.path.join(reply, listing["jsonFile"])) as f:
        files = json.load(f)["inputs"]
    # CMake's own modules are external; what the configure wrote, generated.
    return [os.path.join(source_dir, i["path"]) for i in files
            if not i.get("isExternal") and not i.get("isGenerated")]


def main(build_tree, source_dir, output, depfile):
    escaped = [p.replace(" ", "\\ ") for p in [output] + inputs(build_tree, source_dir)]
    with open(depfile, "w") as f:
        f.write("%s: %s\n" % (escaped[0], " \\\n  ".join(escaped[1:])))


if __name__ == "__main__":
    main(*sys.argv[1:])
