#!/usr/bin/env python3
"""Fails when a screen scrolls in a way the window's rules do not cover.

Every list whose rows come from outside is a RowsList (app/ui/widgets/RowsList.qml: only the rows
in view are made, no current row whose highlight keeps the window drawing), so no other file
declares a ListView, GridView or ScrollView. Every Flickable a person scrolls (one not
`interactive: false`) shows the window's scroll bar (`ScrollBar.vertical: VornScrollBar`).
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
UI = os.path.join(ROOT, "app", "ui")
LISTS = "RowsList.qml"
VIEW = re.compile(r"\b(ListView|GridView|ScrollView|Flickable)\s*\{")
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def block(code, start):
    """The text of the block whose '{' is at code[start]."""
    depth = 0
    for i in range(start, len(code)):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return code[start:i + 1]
    return code[start:]


def own_lines(body):
    """The block's own lines, the blocks nested in it left out."""
    out, depth = [], 0
    for c in body[1:-1]:
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def main():
    faults = []
    for folder, _, files in os.walk(UI):
        for name in sorted(files):
            if not name.endswith(".qml"):
                continue
            path = os.path.join(folder, name)
            code = NOISE.sub(blank, open(path, encoding="utf-8").read())
            for found in VIEW.finditer(code):
                line = code.count("\n", 0, found.start()) + 1
                where = f"{os.path.relpath(path, ROOT)}:{line}"
                kind = found.group(1)
                if kind != "Flickable":
                    if not (kind == "ListView" and name == LISTS):
                        faults.append(f"{where}: a {kind}; the window's lists are RowsList")
                    continue
                own = own_lines(block(code, found.end() - 1))
                if re.search(r"\binteractive\s*:\s*false\b", own):
                    continue
                if not re.search(r"\bScrollBar\.vertical\s*:\s*VornScrollBar\b", own):
                    faults.append(f"{where}: a Flickable without the window's scroll bar (ScrollBar.vertical: VornScrollBar)")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
