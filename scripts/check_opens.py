#!/usr/bin/env python3
"""Fails when a product file opens a file in a way that can wait for ever, or waits for a lock without end.

Another program can put a FIFO, a socket or a device in any file's place. A plain open of a FIFO for
reading waits for a writer and a read of a device waits for its data, so every file that did not
come from this process is opened through bounded_input/outside_file.h (`OutsideFile`, and
`readBoundedFile` over it): non-blocking, then only a regular file is kept. This check looks in
every product source for the other ways to open one: C++ file streams and file buffers, `fopen`, a
`QFile` or a Qt reader (image, movie) given a name, a file copy, a SQLite database opened by name, a
POSIX `open`/`openat` without O_NONBLOCK, a Win32 `CreateFileW` not named below; and for lock waits
without a bound (`flock` without LOCK_NB, F_SETLKW, `QLockFile`).

A POSIX open that holds O_NONBLOCK, O_DIRECTORY (a FIFO in a folder's place fails at once), O_PATH
(it reads nothing) or both O_CREAT and O_EXCL (it makes a new file and fails on anything already
there) cannot wait and passes; one whose flags are not written out in the call is reported. The rest
is allowed only below, by the whole text of its call, each with its reason.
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
    ("bounded_input/windows_outside_file.cpp",
     "::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, "
     "OPEN_EXISTING, flags, nullptr)",
     "the bounded open itself: anything but a file on a disk is refused before a read"),
    ("platform/files/windows_file_system.cpp",
     "::CreateFileW(LongPath(path).c_str(), access, share, nullptr, OPEN_EXISTING, "
     "FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr)",
     "OpenNoFollow, which ReadRegularFile uses for any path: ReadWhole keeps only a file on a disk and refuses "
     "anything else before a read"),
    ("platform/files/windows_file_system.cpp",
     "::CreateFileW(plain.c_str(), FILE_READ_ATTRIBUTES, kAllShare, nullptr, OPEN_EXISTING, "
     "FILE_FLAG_BACKUP_SEMANTICS, nullptr)",
     "reads no content: only the identity of a folder"),
    ("platform/files/windows_file_system.cpp",
     "::CreateFileW(split->first.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kAllShare, nullptr, OPEN_EXISTING, "
     "FILE_FLAG_BACKUP_SEMANTICS, nullptr)",
     "reads no content: a folder held on the way to the data folder"),
    ("platform/files/windows_file_system.cpp",
     "::CreateFileW(name.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW, "
     "FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)",
     "a writer with CREATE_NEW: it makes a new file and fails on anything already there"),
    ("platform/process/windows_pipes.cpp",
     "::CreateFileW(name.c_str(), childAccess, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)",
     "the child's end of a pipe this process has just made under a name of its own"),
    ("platform/files/windows_file_system.cpp",
     "::CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kAllShare, nullptr, OPEN_EXISTING, "
     "FILE_FLAG_BACKUP_SEMANTICS, nullptr)",
     "reads no content: only where the user's own folder finally lies"),
    ("platform/shell_folders/windows_shell_folders.cpp",
     "::CreateFileW(LongPath(*path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, "
     "nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)",
     "reads no content: only a folder's owner and access"),
    ("runner/win32/main.cpp",
     "::CreateFileW(L\"CONOUT$\", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, "
     "OPEN_EXISTING, 0, nullptr)",
     "the console this program writes its failure line to, never read"),
    ("app/account/history/sqlite_database.cpp",
     "sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)",
     "every open SQLite makes goes through openWithoutWaiting, put in place of the unix VFS's open: it holds "
     "O_NONBLOCK and keeps only a regular file or a folder; on Windows no pipe can take a file's place"),
    # The test stand-ins and the build tool write only in a folder that their own test or build made
    # for them, which no other program shares.
    ("tools/fake-core/linux_process_actions.cpp", "std::ofstream(dataFolder / kHolderPidFile)",
     "a test stand-in's write in the data folder its test made"),
    ("tools/fake-core/windows_process_actions.cpp", "std::ofstream(PathArgument(3, argv) / kHolderPidFile)",
     "a test stand-in's write in the data folder its test made"),
    ("tools/fake-core/scenario.cpp", "std::ofstream out(partial, std::ios::binary | std::ios::trunc)",
     "a test stand-in's write in the data folder its test made"),
    ("tools/packaged-config-check/main.cpp", "std::ofstream out(staged, std::ios::binary | std::ios::trunc)",
     "the build's own staging folder"),
    ("tools/sandbox/src/demo_state.cpp", "std::ofstream out(partial, std::ios::binary | std::ios::trunc)",
     "the sandbox's own store, in the folder the sandbox made"),
    ("tools/sandbox/src/test_certificates.cpp", "std::ofstream create(path, std::ios::binary | std::ios::trunc)",
     "the sandbox's own certificates, in the folder the sandbox made"),
    ("tools/sandbox/src/test_certificates.cpp", "std::ofstream out(path, std::ios::binary | std::ios::trunc)",
     "the sandbox's own certificates, in the folder the sandbox made"),
]

STREAM = re.compile(r"\b(?:std\s*::\s*)?(?:basic_)?w?(?:[io]?fstream|filebuf)\b")
FOPEN = re.compile(r"\b(?:fopen|freopen|_wfopen|_fsopen|fdopen64|fopen64)\s*\(")
QFILE_NAMED = re.compile(r"\bQFile\s+\w+\s*[({]\s*[^)}\s]|\bQFile\s*[({]\s*[^)}\s]|\bQFile\s*::\s*open\b|\.\s*setFileName\s*\("
                         r"|\bmake_(?:unique|shared)\s*<\s*QFile\s*>\s*\(\s*[^)\s]")
# One argument that is no size: a name. A literal ":/" name is a resource built into the program.
QT_IMAGE = re.compile(r"\b(?:QImage|QPixmap|QImageReader|QMovie)\s*(?:\w+\s*)?[({]\s*(?!u?\":/)(?:QString|QStringLiteral|u?\"|[^,(){}\s][^,(){}]*[)}])"
                      r"|\b(?:QImage|QPixmap|QImageReader|QMovie)\s*::\s*fromFile\b")
COPY = re.compile(r"\bcopy_file\s*\(|\bQFile\s*::\s*copy\b|\bCopyFile(?:Ex)?[AW]?\s*\(")
SQLITE_OPEN = re.compile(r"\bsqlite3_open\w*\s*\(")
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


def whole_call(code, start):
    """The text from `start` to the end of the first parenthesis after it: a call or a construction."""
    paren = code.find("(", start)
    if paren < 0:
        return code[start:]
    return code[start:paren + 1] + call_arguments(code, paren) + ")"


# A word before an open that is no keyword makes it a declaration of a function of our own.
DECLARED = re.compile(r"(?:[\w*&>]|\bconst)\s*$")
NOT_A_TYPE = re.compile(r"\b(?:return|co_return|else|do)\s*$")

USED = set()


def allowed(relative, call):
    flat = " ".join(call.split())
    for index, (path, needle, _) in enumerate(ALLOWED):
        if relative == path and " ".join(needle.split()) == flat:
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
                          (QT_IMAGE, "a Qt image or movie reader given a name, which opens it as a QFile"),
                          (COPY, "a file copy, whose open of the source waits on a FIFO"),
                          (SQLITE_OPEN, "a SQLite open by name, whose opens of the database and its journal wait on a FIFO"),
                          (CREATE_FILE, "a CreateFileW outside the bounded open (a pipe's or a device's read waits)"),
                          (LOCK_WAIT, "a lock wait without a bound")):
        for match in pattern.finditer(code):
            if not allowed(relative, whole_call(code, match.start())):
                yield f"{relative}:{line_of(match.start())}: {what}: {shown(match.start())}"

    for match in POSIX_OPEN.finditer(code):
        paren = code.index("(", match.end() - 1)
        arguments = call_arguments(code, paren)
        qualified = code[match.start():match.end()].lstrip().startswith("::")
        before = code[max(0, match.start() - 40):match.start()]
        if not qualified and ("," not in arguments or (DECLARED.search(before) and not NOT_A_TYPE.search(before))):
            continue  # a function of our own that is also called open: the system's takes flags
        call = code[match.start():paren + 1] + arguments + ")"
        flags = set(re.findall(r"\bO_[A-Z]+\b", arguments))
        if flags & {"O_NONBLOCK", "O_DIRECTORY", "O_PATH"} or {"O_CREAT", "O_EXCL"} <= flags:
            continue
        if allowed(relative, call):
            continue
        yield f"{relative}:{line_of(match.start())}: an open without O_NONBLOCK, which waits on a FIFO: {shown(match.start())}"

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
