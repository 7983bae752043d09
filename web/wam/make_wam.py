#!/usr/bin/env python3
"""Makes the WAM plug-in's folder: its descriptor with the identifier and
version, its entry and GUI modules as they are, the server beside the
folder, and one processor script per
engine, each the engine script, wav.js and render.js before the processor,
so that the audio thread has everything in one module.

Usage: make_wam.py OUTPUT_DIR VERSION IDENTIFIER ENGINE_SIMD ENGINE_PLAIN
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.dirname(HERE)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    # Whole or not at all: a host serving the folder never reads half a file.
    with open(path + ".part", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(path + ".part", path)


def main():
    output, version, identifier, simd, plain = sys.argv[1:6]
    os.makedirs(output, exist_ok=True)
    descriptor = read(os.path.join(HERE, "descriptor.json.in"))
    descriptor = descriptor.replace("@IDENTIFIER@", identifier).replace("@VERSION@", version)
    json.loads(descriptor)
    write(os.path.join(output, "descriptor.json"), descriptor)
    for name in ("index.js", "gui.js"):
        write(os.path.join(output, name), read(os.path.join(HERE, name)))
    # The server, beside every release's folder.
    write(os.path.join(os.path.dirname(output), "serve.py"), read(os.path.join(HERE, "serve.py")))
    shared = [read(os.path.join(WEB, "wav.js")), read(os.path.join(WEB, "render.js")),
              "const VESK_WAM_ID = %s;\n" % json.dumps(identifier), read(os.path.join(HERE, "processor.js"))]
    for variant, engine in (("simd", simd), ("plain", plain)):
        write(os.path.join(output, "processor-%s.js" % variant), "\n".join([read(engine)] + shared))


if __name__ == "__main__":
    main()
