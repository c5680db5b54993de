#!/usr/bin/env python3
"""Fails when a product file under app/ pauses on a clock without a cancellation token.

A coroutine suspended in `clock->sleep(delay)` is resumed by nothing but the clock's timer; when
the application ends during the pause the timer goes without firing and the coroutine's whole
chain of frames leaks (the leak checker then fails the run). `sleep(delay, token)` ends early,
through the clock, once the owner's token is cancelled. This check looks for `->sleep(` and
`.sleep(` calls with a single argument; tests are not looked at.
"""
import os
import re
import sys

PRODUCT = ("app",)
SOURCES = (".h", ".hpp", ".cpp", ".cc")
CALL = re.compile(r"(?:->|\.)\s*sleep\s*\(")
# Comments and literals blanked out, newlines kept so that line numbers stay right.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def top_level_arguments(code, start):
    """The number of arguments of the call whose '(' is at code[start - 1]; None when unbalanced."""
    depth, count, empty = 0, 1, True
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return 0 if empty else count
            depth -= 1
        elif c == "," and depth == 0:
            count += 1
        if not c.isspace():
            empty = False
    return None


def findings(root):
    for top in PRODUCT:
        for directory, folders, names in os.walk(os.path.join(root, top)):
            folders.sort()
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                code = NOISE.sub(blank, text)
                lines = text.splitlines()
                for match in CALL.finditer(code):
                    if top_level_arguments(code, match.end()) == 1:
                        number = code.count("\n", 0, match.start()) + 1
                        yield (f"{relative}:{number}: a pause with no cancellation token stays suspended "
                               f"if the application ends during it: {lines[number - 1].strip()}")


def main(root):
    problems = list(findings(root))
    for line in problems:
        print(line)
    if problems:
        print(f"pause check: {len(problems)} tokenless pause(s); pass the owner's token: sleep(delay, lifetime)")
        return 1
    print("pause check: every pause in the product can end early")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
