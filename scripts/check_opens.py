#!/usr/bin/env python3
"""Fails when a product file opens a file in a way that can wait for ever, or waits for a lock without end.

Another program can put a FIFO, a socket or a device in any file's place. A plain open of a FIFO for
reading waits for a writer and a read of a device waits for its data, so every file that did not
come from this process is opened through bounded_input/outside_file.h (`OutsideFile`, and
`readBoundedFile` over it): non-blocking, then only a regular file is kept. This check looks in
every product source for the other ways to open one: C++ streams that read, `fopen`, a `QFile` or a
Qt reader given a name, a POSIX `open`/`openat` without O_NONBLOCK, a Win32 `CreateFileW` not named
below; and for lock waits without a bound (`flock` without LOCK_NB, F_SETLKW, `QLockFile`).

A POSIX open that holds O_DIRECTORY (a FIFO in a folder's place fails at once) or O_EXCL (it makes a
new file and fails on anything already there) cannot wait and passes. The rest is allowed only
below, each with its reason.
"""
import os
import re
import sys

from check_parsers import product_sources

SOURCES = (".h", ".hpp", ".cpp", ".cc")

# (file, text of the call, reason): the opens that are the bounded open itself or cannot wait.
ALLOWED = [
    ("bounded_input/linux_outside_file.cpp", "::openat(folder, name.c_str(), flags)",
     "the bounded open itself: its flags hold O_NONBLOCK"),
    ("bounded_input/windows_outside_file.cpp", "::CreateFileW(file.c_str()",
     "the bounded open itself: anything but a file on a disk is refused before a read"),
    ("platform/files/windows_file_system.cpp", "::CreateFileW(LongPath(path).c_str(), access",
     "the host's own data folder; every read goes through ReadWhole, which keeps only a file on a disk"),
    ("platform/files/windows_file_system.cpp", "::CreateFileW(plain.c_str(), FILE_READ_ATTRIBUTES",
     "reads no content: only the identity of a folder"),
    ("platform/files/windows_file_system.cpp", "::CreateFileW(split->first.c_str(), FILE_TRAVERSE",
     "reads no content: a folder held on the way to the data folder"),
    ("platform/files/windows_file_system.cpp", "::CreateFileW(name.c_str(), GENERIC_WRITE, 0",
     "a writer with CREATE_NEW: it makes a new file and fails on anything already there"),
    ("platform/process/windows_pipes.cpp", "::CreateFileW(name.c_str(), childAccess",
     "the child's end of a pipe this process has just made under a name of its own"),
    ("platform/shell_folders/windows_shell_folders.cpp", "::CreateFileW(LongPath(*path).c_str(), READ_CONTROL",
     "reads no content: only a folder's owner and access"),
    ("runner/win32/main.cpp", "::CreateFileW(L\"CONOUT$\"",
     "the console this program writes its failure line to, never read"),
]

STREAM = re.compile(r"\b(?:std\s*::\s*)?(?:basic_)?(?:i?fstream|wifstream)\b")
FOPEN = re.compile(r"\b(?:fopen|freopen|_wfopen|_fsopen|fdopen64|fopen64)\s*\(")
QFILE_NAMED = re.compile(r"\bQFile\s+\w+\s*[({]\s*[^)}\s]|\bQFile\s*[({]\s*[^)}\s]|\bQFile\s*::\s*open\b|\.\s*setFileName\s*\(")
QT_BY_NAME = re.compile(r"\bQSslCertificate\s*::\s*fromPath\b|\baddApplicationFont\s*\(|\bQSettings\b|\bQLockFile\b")
POSIX_OPEN = re.compile(r"(?:(?<![\w:.>])::\s*|(?<![\w:.>]))\b(open|openat|open64|openat64|creat)\s*\(")
CREATE_FILE = re.compile(r"(?<![\w.>])(?:::\s*)?\bCreateFile[AW]?\s*\(")
FLOCK = re.compile(r"(?<![\w.>])(?:::\s*)?\bflock\s*\(")
LOCK_WAIT = re.compile(r"\bF_(?:OFD_)?SETLKW\b|\blockf\s*\(")

LINE_COMMENT = re.compile(r"//[^\n]*")
INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[^\n]*", re.M)
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)


def strip_comments(text):
    # Keeps the line numbers: a block comment leaves its line breaks behind.
    text = BLOCK_COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    return INCLUDE.sub("", LINE_COMMENT.sub("", text))


def call_arguments(text, start):
    """The text between the parenthesis that opens at `start` and its partner."""
    depth = 0
    for at in range(start, len(text)):
        if text[at] == "(":
            depth += 1
        elif text[at] == ")":
            depth -= 1
            if depth == 0:
                return text[start + 1:at]
    return text[start + 1:]


USED = set()


def allowed(relative, call):
    flat = " ".join(call.split())
    for index, (path, needle, _) in enumerate(ALLOWED):
        if relative == path and " ".join(needle.split()) in flat:
            USED.add(index)
            return True
    return False


def file_findings(relative, text):
    code = strip_comments(text)

    def line_of(at):
        return code.count("\n", 0, at) + 1

    def shown(at):
        return text.splitlines()[line_of(at) - 1].strip()

    for pattern, what in ((STREAM, "a C++ file stream, whose open waits on a FIFO"),
                          (FOPEN, "fopen, whose open waits on a FIFO"),
                          (QFILE_NAMED, "a QFile given a name, whose open waits on a FIFO"),
                          (QT_BY_NAME, "a Qt reader given a name, which opens it as a QFile or waits for a lock"),
                          (LOCK_WAIT, "a lock wait without a bound")):
        for match in pattern.finditer(code):
            yield f"{relative}:{line_of(match.start())}: {what}: {shown(match.start())}"

    for match in POSIX_OPEN.finditer(code):
        paren = code.index("(", match.end() - 1)
        arguments = call_arguments(code, paren)
        qualified = code[match.start():match.end()].lstrip().startswith("::")
        if not qualified and "O_" not in arguments:
            continue  # a function of our own that is also called open
        call = code[match.start():paren + 1] + arguments + ")"
        if "O_NONBLOCK" in arguments or "O_DIRECTORY" in arguments or "O_EXCL" in arguments:
            continue
        if allowed(relative, call):
            continue
        yield f"{relative}:{line_of(match.start())}: an open without O_NONBLOCK, which waits on a FIFO: {shown(match.start())}"

    for match in CREATE_FILE.finditer(code):
        paren = code.index("(", match.end() - 1)
        call = code[match.start():paren + 1] + call_arguments(code, paren) + ")"
        if not allowed(relative, call):
            yield (f"{relative}:{line_of(match.start())}: a CreateFileW outside the bounded open "
                   f"(a pipe's or a device's read waits): {shown(match.start())}")

    for match in FLOCK.finditer(code):
        paren = code.index("(", match.end() - 1)
        if "LOCK_NB" not in call_arguments(code, paren):
            yield f"{relative}:{line_of(match.start())}: a flock without LOCK_NB, which waits without a bound: {shown(match.start())}"


def findings(root):
    for path, relative in product_sources(root, SOURCES):
        with open(path, encoding="utf-8", errors="replace") as f:
            yield from file_findings(relative.replace(os.sep, "/"), f.read())


def main(root):
    problems = list(findings(root))
    # An entry that matches nothing any more would let a later open of that text through unseen.
    problems += [f"{path}: the allowed open \"{needle}\" is no longer there; drop it from ALLOWED"
                 for index, (path, needle, _) in enumerate(ALLOWED) if index not in USED]
    for line in problems:
        print(line)
    if problems:
        print(f"open check: {len(problems)} open(s) or lock wait(s) that can wait for ever; "
              "open through OutsideFile or readBoundedFile, lock with a bounded wait")
        return 1
    print("open check: every open of an outside file goes through the bounded open, every lock wait is bounded")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
