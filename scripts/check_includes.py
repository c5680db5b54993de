#!/usr/bin/env python3
"""Fails when a file includes a header of a module its own module does not depend on.

Reads the module graph CMake wrote (modules.json) and the compile database: every compiled file
must belong to a module, and every quoted include that names a file of this repository must
belong to the including module or to one it depends on, directly or through others. Production
modules never depend on test-only ones, and no module of app/ reaches core_host/ or platform/.
"""
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main(build_dir):
    source_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build_dir, "modules.json")) as f:
        modules = json.load(f)
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        compiled = {os.path.realpath(entry["file"]) for entry in json.load(f)}
    # Files only another build compiles are checked by that build's check.
    others_file = os.path.join(build_dir, "other_system_files.json")
    others = set()
    if os.path.exists(others_file):
        with open(others_file) as f:
            others = {os.path.realpath(path) for path in json.load(f)}

    owner = {}
    for name, module in modules.items():
        for path in module["files"]:
            owner[os.path.realpath(path)] = name
    folders = sorted(((os.path.realpath(m["folder"]), n) for n, m in modules.items()),
                     key=lambda item: -len(item[0]))
    bases = sorted({os.path.realpath(m["include_base"]) for m in modules.values()})

    def module_of(path):
        if path in owner:
            return owner[path]
        for folder, name in folders:
            if path.startswith(folder + os.sep):
                return name
        return None

    closure = {}

    def reach(name, seen=None):
        if name in closure:
            return closure[name]
        seen = seen or set()
        if name in seen:
            return set()
        seen.add(name)
        result = {name}
        for dep in modules[name]["depends"]:
            if dep in modules:
                result |= reach(dep, seen)
        closure[name] = result
        return result

    errors = []
    for name, module in modules.items():
        reached = reach(name)
        if not module["test_only"]:
            for dep in sorted(reached - {name}):
                if modules[dep]["test_only"]:
                    errors.append(f"{name} depends on the test-only module {dep}")
        if os.path.realpath(module["folder"]).startswith(os.path.join(source_root, "app") + os.sep):
            for dep in sorted(reached):
                folder = os.path.relpath(os.path.realpath(modules[dep]["folder"]), source_root)
                if folder.split(os.sep)[0] in ("core_host", "platform"):
                    errors.append(f"{name} (app) reaches {dep} in {folder}")

    build_root = os.path.realpath(build_dir)
    for path in sorted(compiled):
        if path.startswith(build_root + os.sep):
            continue  # written by the build (moc, resources)
        if path.startswith(source_root + os.sep) and module_of(path) is None:
            errors.append(f"{os.path.relpath(path, source_root)} is compiled but belongs to no module")

    files = set(owner)
    for folder, _ in folders:
        for directory, _, names in os.walk(folder):
            files.update(os.path.join(directory, n) for n in names if n.endswith((".h", ".cpp")))
    for path in sorted(files):
        name = module_of(path)
        if name is None or not os.path.exists(path) or os.path.realpath(path) in others:
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            candidates = [os.path.join(os.path.dirname(path), included)]
            candidates += [os.path.join(base, included) for base in bases]
            target = next((os.path.realpath(c) for c in candidates if os.path.isfile(c)), None)
            if target is None or not target.startswith(source_root + os.sep):
                continue
            other = module_of(target)
            if other is None:
                errors.append(f"{os.path.relpath(path, source_root)}: \"{included}\" belongs to no module")
            elif other not in reach(name):
                errors.append(f"{os.path.relpath(path, source_root)} ({name}): \"{included}\" is in {other}, "
                              f"which {name} does not depend on")

    for line in errors:
        print(line)
    if errors:
        print(f"include check: {len(errors)} problem(s)")
        return 1
    print(f"include check: {len(modules)} modules, {len(files)} files, no problem")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/ci"))
