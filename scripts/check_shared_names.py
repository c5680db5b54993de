#!/usr/bin/env python3
"""Fails when two test programs under one Wine server name the same fixed kernel object or
registry key and share no RESOURCE_LOCK.

The Windows test programs run at once (ctest -j), each in the Wine server of the fixture it
requires: every program of the run's prefix sees every named object ("Global\\...", "Local\\...")
and every registry key the others make there. A name that is not what a test is about is made
per process (a process id, a random part); the product's own fixed name, where a test has to use
it, is used by one program at a time, which a common RESOURCE_LOCK says.

Reads the module graph CMake wrote (modules.json) and the tests as ctest lists them. A program's
test sources are the files under tests/ and tools/ of the program and of the modules it reaches.
A name is fixed when its string literal (adjacent literals joined) is no operand of `+`. Registry
keys are compared without their root, and a key meets every key below it. Names that reach a
program only through product code (a default of a product class) are not seen.
"""
import json
import os
import re
import subprocess
import sys

TOKEN = re.compile(
    r"//[^\n]*"
    r"|/\*.*?\*/"
    r"|(?:u8|[uUL])?R\"(?P<delim>[^()\\\s]{0,16})\((?P<raw>.*?)\)(?P=delim)\""
    r"|(?:u8|[uUL])?\"(?P<text>(?:\\.|[^\"\\\n])*)\""
    # Not a digit separator (10'000, 0xFF'FF), whose quote follows a digit.
    r"|(?<![0-9A-Fa-f_])(?:u8|[uUL])?'(?:\\.|[^'\\\n])*'",
    re.S,
)
KERNEL = re.compile(r"(?:Global|Local|Session\\\d+)\\.|\\\\\.\\pipe\\.", re.I)
REGISTRY_ROOT = re.compile(
    r"(?:HKLM|HKCU|HKCR|HKU|HKEY_LOCAL_MACHINE|HKEY_CURRENT_USER|HKEY_CLASSES_ROOT|HKEY_USERS)\\", re.I)
REGISTRY = re.compile(r"(?:SOFTWARE|SYSTEM)\\.", re.I)


def unescaped(text):
    return re.sub(r"\\(.)", r"\1", text)


def fixed_names(text):
    """(kind, name, line) of each fixed kernel object name and registry key in a C++ source."""
    pieces = []  # (start, end, value) of each string literal, in order
    for match in TOKEN.finditer(text):
        if match.group("raw") is not None:
            pieces.append((match.start(), match.end(), match.group("raw")))
        elif match.group("text") is not None:
            pieces.append((match.start(), match.end(), unescaped(match.group("text"))))
    groups = []
    for start, end, value in pieces:
        if groups and not text[groups[-1][1]:start].strip():
            groups[-1] = (groups[-1][0], end, groups[-1][2] + value)
        else:
            groups.append((start, end, value))
    for start, end, value in groups:
        before = text[:start].rstrip()[-1:]
        after = text[end:].lstrip()[:1]
        if before == "+" or after == "+":
            continue
        line = text.count("\n", 0, start) + 1
        if KERNEL.match(value):
            yield "kernel object", value, line
        elif REGISTRY_ROOT.match(value) or REGISTRY.match(value):
            yield "registry key", value, line


def meet(kind, first, second):
    if kind == "kernel object":
        return first.casefold() == second.casefold()
    parts = [[p for p in REGISTRY_ROOT.sub("", key, count=1).casefold().split("\\") if p]
             for key in (first, second)]
    shorter = min(len(parts[0]), len(parts[1]))
    return parts[0][:shorter] == parts[1][:shorter]


def main(build_dir):
    # Real paths on both sides: the module graph names files by theirs.
    source_root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    test_roots = tuple(os.path.join(source_root, top) + os.sep for top in ("tests", "tools"))
    with open(os.path.join(build_dir, "modules.json")) as f:
        modules = json.load(f)
    listed = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                            check=True, capture_output=True, text=True)
    tests = json.loads(listed.stdout)["tests"]

    # Each program: the Wine server it runs under (its prefix, by its real path) and the locks all
    # of its tests hold.
    programs = {}
    unknown = []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if "FIXTURES_SETUP" in properties or "FIXTURES_CLEANUP" in properties:
            continue  # making or ending a prefix or display, not a program of ours
        command = test.get("command", [])
        environment = properties.get("ENVIRONMENT", [])
        if isinstance(environment, str):
            environment = [environment]
        fixtures = properties.get("FIXTURES_REQUIRED", [])
        if isinstance(fixtures, str):
            fixtures = [fixtures]
        display = next((i for i, a in enumerate(command) if os.path.basename(a) == "wine-display"), None)
        prefix = next((e.split("=", 1)[1] for e in environment if e.startswith("WINEPREFIX=")), None)
        under_wine = (display is not None or prefix is not None or any(f.startswith("wine") for f in fixtures)
                      or any(a.endswith(".exe") for a in command))
        if not under_wine:
            continue  # the Linux tests' registry is a file of each test's own
        server = None
        if display is not None:
            # `wine-display run <folder> <program>`: the script makes the prefix in the folder.
            if command[display + 1:display + 2] == ["run"] and len(command) > display + 2:
                server = os.path.realpath(os.path.join(command[display + 2], "prefix"))
        elif prefix is not None:
            server = os.path.realpath(prefix)
        names = [os.path.splitext(os.path.basename(arg))[0] for arg in command]
        program = next((n for n in names if modules.get(n, {}).get("test_only")), None)
        if program is None or server is None:
            unknown.append(test["name"])
            continue
        locks = set(properties.get("RESOURCE_LOCK", []))
        if program in programs:
            programs[program]["locks"] &= locks
        else:
            programs[program] = {"server": server, "locks": locks}

    def reach(name, seen):
        if name in seen or name not in modules:
            return
        seen.add(name)
        for dep in modules[name]["depends"]:
            reach(dep, seen)

    found = []  # (program, kind, name, place)
    for program in sorted(programs):
        reached = set()
        reach(program, reached)
        files = sorted({os.path.realpath(path) for name in reached for path in modules[name]["files"]})
        for path in files:
            if not path.startswith(test_roots) or not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for kind, name, line in fixed_names(text):
                found.append((program, kind, name, f"{os.path.relpath(path, source_root)}:{line}"))

    problems = []
    for i, (program, kind, name, place) in enumerate(found):
        for other, other_kind, other_name, other_place in found[i + 1:]:
            if other == program or other_kind != kind or not meet(kind, name, other_name):
                continue
            if programs[program]["server"] != programs[other]["server"]:
                continue
            if programs[program]["locks"] & programs[other]["locks"]:
                continue
            server = programs[program]["server"]
            named = f'"{name}"' if name == other_name else f'"{name}" / "{other_name}"'
            problems.append(f"{place}: {program} and {other} ({other_place}) both name the {kind} "
                            f"{named} under one server ({server}) and share no RESOURCE_LOCK")
    # A check that reads nothing would pass on anything.
    problems += [f"{name}: a test under Wine whose program or prefix cannot be told" for name in unknown]
    if not found:
        problems.append(f"no fixed name found in the tests of {len(programs)} programs: the sources were not read")
    for line in problems:
        print(line)
    if problems:
        print(f"shared names check: {len(problems)} problem(s); make a clashing name per process, or "
              "give the programs a common RESOURCE_LOCK where the name is the product's own")
        return 1
    print(f"shared names check: {len(programs)} test programs, {len(found)} fixed names, no clash")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/windows"))
