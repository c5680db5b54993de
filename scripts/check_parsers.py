#!/usr/bin/env python3
"""Fails when a product file decodes JSON (or another tree format) without the bounded reader.

Every text that did not come from this process is decoded through bounded_input/bounded_json.h
(`decodeBoundedJson`, and the application's `decodeUntrustedJson` over it): the tree's copy,
comparison and text form recurse, so a value nested too deep must be refused while it is read.
This check looks for the raw parsers (nlohmann's `parse`, `sax_parse` and binary readers,
Qt's `fromJson`, `fromCbor`, JavaScript's `JSON.parse`) in every product source outside that
reader; tests, fuzz targets and benchmarks compare against them on purpose and are not looked at.
"""
import os
import re
import sys

PRODUCT = ("app", "bounded_input", "contract", "core_host", "engine", "platform", "runner", "tools")
READER = os.path.join("bounded_input", "bounded_json.h")
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".qml", ".js", ".mjs")
SKIPPED = {"node_modules"}

RAW = [
    (re.compile(r"\b\w*json\w*(?:<[^<>;]*>)?\s*::\s*parse\s*\(", re.I), "the raw JSON parser"),
    (re.compile(r"\bsax_parse\s*\("), "the raw JSON event parser"),
    (re.compile(r"::\s*from_(?:cbor|msgpack|ubjson|bjdata|bson)\s*\("), "a raw binary JSON reader"),
    (re.compile(r"\"\s*_json(?:_pointer)?\b"), "a JSON literal parsed at run time"),
    (re.compile(r"\bQJsonDocument\s*::\s*fromJson\b"), "Qt's raw JSON parser"),
    (re.compile(r"\bQCborValue\s*::\s*fromCbor\b"), "Qt's raw CBOR parser"),
    (re.compile(r"\bJSON\s*\.\s*parse\s*\("), "JavaScript's JSON parser"),
]
LINE_COMMENT = re.compile(r"//.*$")


def product_sources(root, sources=SOURCES):
    """Every product source below `root` with the given endings, as (path, path from root)."""
    for top in PRODUCT:
        for directory, folders, names in os.walk(os.path.join(root, top)):
            folders[:] = sorted(f for f in folders if f not in SKIPPED)
            for name in sorted(names):
                if name.endswith(sources):
                    path = os.path.join(directory, name)
                    yield path, os.path.relpath(path, root)


def findings(root):
    for path, relative in product_sources(root):
        if relative == READER:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                code = LINE_COMMENT.sub("", line)
                for pattern, what in RAW:
                    if pattern.search(code):
                        yield f"{relative}:{number}: {what} outside the bounded reader: {line.strip()}"


def main(root):
    problems = list(findings(root))
    for line in problems:
        print(line)
    if problems:
        print(f"parser check: {len(problems)} raw parse(s); decode through decodeBoundedJson or decodeUntrustedJson")
        return 1
    print("parser check: every decode goes through the bounded reader")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
