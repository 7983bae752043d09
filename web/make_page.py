#!/usr/bin/env python3
"""Makes the web edition's one self-contained page: the template with the
version, the two engine scripts and the page's own scripts put in place.

Usage: make_page.py TEMPLATE OUTPUT VERSION NAME=FILE ...
"""
import sys


def main():
    template, output, version = sys.argv[1:4]
    with open(template, encoding="utf-8") as f:
        page = f.read().replace("@VERSION@", version)
    for argument in sys.argv[4:]:
        name, path = argument.split("=", 1)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if "</script" in text.lower():
            sys.exit("%s holds a closing script tag: it cannot be inlined" % path)
        marker = "@%s@" % name
        if page.count(marker) != 1:
            sys.exit("the template has no single %s" % marker)
        page = page.replace(marker, text)
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main()
