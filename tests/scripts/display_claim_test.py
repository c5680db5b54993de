#!/usr/bin/env python3
"""Every X server the project starts leaves another server's display alone.

  display_claim_test.py SOURCE_DIR [SCREEN_TEST_PROGRAM]

A server on :0 in a network namespace of its own, holding its lock as X servers do, stands for a
desktop's or another checkout's display. Each of the project's starters then starts and stops its
own display from another network namespace, where the first server's abstract socket is not seen:
the first server must keep its socket file, its lock and its clients, and the starter must give
its own number back. The products the scripts would start are stand-ins that only look at their
display. Everything runs in a mount namespace with a /tmp of its own, so no display outside the
test is ever touched; that and the network namespaces need root.
"""
import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

SKIPPED = 77
# A bound against a hang on a loaded machine, never a speed that is judged.
LIMIT = 300
SOCKETS = pathlib.Path("/tmp/.X11-unix")
OWN_NETWORK = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "starter"]

# What the scripts would start: a product that looks at its display, a backend that only says it serves.
PRODUCT = """#!/bin/sh
xdpyinfo >/dev/null 2>&1 && echo "$DISPLAY" >>"$VX_TEST_SEEN"
echo "[window] first frame" >&2
"""
BACKEND = """#!/bin/sh
echo "sandbox: https://127.0.0.1:1 CA in stand-in"
exec sleep 600
"""
DOES_NOTHING = "#!/bin/sh\nexit 0\n"
# Xvfb as a program with its arguments, in a shell line, an argument list or a process start.
DIRECT_START = re.compile(r"""(?<![\w/.-])Xvfb\b["']?\s*(?:,\s*[{\[]?\s*)?["']?(?:-|:\d|\$)""")


def eventually(condition, what):
    deadline = time.monotonic() + LIMIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {LIMIT} s: {what}")
        time.sleep(0.1)


def served(display):
    return subprocess.run(["xdpyinfo", "-display", display], capture_output=True, timeout=LIMIT).returncode == 0


def claims():
    """The numbers whose lock or socket file is there."""
    names = [p.name for p in pathlib.Path("/tmp").glob(".X*-lock")]
    names += [p.name for p in SOCKETS.glob("X*")] if SOCKETS.is_dir() else []
    return sorted({int(re.sub(r"\D", "", name)) for name in names})


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(0o755)


class Other:
    """The other server: :0 in a network namespace of its own, with its lock."""

    def __enter__(self):
        self.server = subprocess.Popen(["unshare", "-n", "Xvfb", ":0", "-nolisten", "tcp"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        eventually(lambda: (SOCKETS / "X0").exists() and served(":0"), "the other server serves :0")
        self.socket = (SOCKETS / "X0").stat().st_ino
        self.lock = pathlib.Path("/tmp/.X0-lock").read_text()
        return self

    def check(self, starter):
        assert (SOCKETS / "X0").exists(), f"{starter}: the other server's socket file is gone"
        assert (SOCKETS / "X0").stat().st_ino == self.socket, f"{starter}: the other server's socket was replaced"
        assert pathlib.Path("/tmp/.X0-lock").read_text() == self.lock, f"{starter}: the other server's lock changed"
        assert served(":0"), f"{starter}: the other server no longer serves through its socket"

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait(timeout=LIMIT)


@contextlib.contextmanager
def own_xvfb(checkout):
    """scripts/xvfb in a network namespace of its own, for as long as the block: the display it named."""
    reader, writer = os.pipe()
    process = subprocess.Popen([*OWN_NETWORK, str(checkout / "scripts/xvfb"), "-displayfd", str(writer),
                                "-nolisten", "tcp"], pass_fds=(writer,))
    os.close(writer)
    with os.fdopen(reader) as pipe:
        number = pipe.readline().strip()
    try:
        assert number, "scripts/xvfb named no display"
        yield ":" + number
    finally:
        process.terminate()
        status = process.wait(timeout=LIMIT)
    assert status == 0, f"scripts/xvfb ended with {status}"


def xvfb_alone(checkout):
    with own_xvfb(checkout) as display:
        assert served(display)
    return [display]


def two_xvfb_side_by_side(checkout):
    with own_xvfb(checkout) as one:
        with own_xvfb(checkout) as other:
            assert one != other and served(one) and served(other), f"{one} and {other}"
        assert served(one), f"{one} lost its display to the second starter"
    return [one, other]


def run_script(checkout):
    env = dict(os.environ, VX_RUN_STATE=str(checkout / "run-state"))
    env.pop("DISPLAY", None)
    subprocess.run([*OWN_NETWORK, str(checkout / "scripts/run")], env=env, check=True, timeout=LIMIT,
                   stdout=subprocess.DEVNULL)
    return seen(checkout)


def measure_shell(checkout):
    subprocess.run([*OWN_NETWORK, str(checkout / "scripts/measure_shell"), "--starts",
                    str(checkout / "build/run/stage/VXVPN")], check=True, timeout=LIMIT, stdout=subprocess.DEVNULL)
    return seen(checkout)


def wine_display(checkout):
    folder = checkout / "wine-display"
    try:
        subprocess.run([*OWN_NETWORK, "bash", str(checkout / "scripts/wine-display"), "start", str(folder)],
                       check=True, timeout=LIMIT)
        display = ":" + (folder / "display").read_text().strip()
        assert served(display)
    finally:
        subprocess.run(["bash", str(checkout / "scripts/wine-display"), "stop", str(folder)], timeout=LIMIT)
    return [display]


def screen_tests(program):
    def case(_checkout):
        # Listing its tests is enough: the program starts and stops its display around them.
        subprocess.run([*OWN_NETWORK, program, "--gtest_list_tests"], check=True, timeout=LIMIT,
                       stdout=subprocess.DEVNULL)
        return []
    return case


def seen(checkout):
    """The displays the stand-in products found served."""
    record = checkout / "seen"
    displays = record.read_text().split() if record.exists() else []
    record.unlink(missing_ok=True)
    assert displays, "the product never had a display that served"
    return displays


def fake_checkout(source, root):
    """The scripts of the source tree over stand-ins for the build, the tools and Wine."""
    shutil.copytree(source / "scripts", root / "scripts")
    write(root / "assets/fonts/Rubik-800.ttf", "")
    write(root / "build/run/stage/VXVPN", PRODUCT)
    write(root / "build/run/tools/sandbox/sandbox", BACKEND)
    for tool in ("cmake", "wine64", "wineserver"):
        write(root / "bin" / tool, DOES_NOTHING)
    os.environ["PATH"] = f"{root / 'bin'}:{os.environ['PATH']}"
    os.environ["VX_TEST_SEEN"] = str(root / "seen")


def keep_through_tmpfs(paths):
    """A /tmp of its own hides a checkout or build that lies under /tmp: each is put back where it was."""
    kept = []
    for path in paths:
        if path is not None and path.is_relative_to("/tmp") and path != pathlib.Path("/tmp"):
            kept.append((path, os.open(path, os.O_RDONLY | os.O_DIRECTORY)))
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/tmp"], check=True)
    for path, descriptor in kept:
        path.mkdir(parents=True, exist_ok=True)
        # Canonicalised, the descriptor's path would name the new, empty /tmp.
        subprocess.run(["mount", "--no-canonicalize", "--bind", f"/proc/self/fd/{descriptor}", str(path)], check=True, pass_fds=(descriptor,))
        os.close(descriptor)


def world(source, program):
    keep_through_tmpfs([source, pathlib.Path(program).resolve().parent if program else None])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    checkout = pathlib.Path("/tmp/vx-display-claim-checkout")
    fake_checkout(source, checkout)
    starters = {
        "scripts/xvfb": xvfb_alone,
        "two scripts/xvfb side by side": two_xvfb_side_by_side,
        "scripts/run": run_script,
        "scripts/measure_shell": measure_shell,
        "scripts/wine-display": wine_display,
    }
    if program:
        starters["the screen tests' own display"] = screen_tests(program)
    failed = []
    for name, start_and_stop in starters.items():
        try:
            with Other() as other:
                displays = start_and_stop(checkout)
                other.check(name)
                assert ":0" not in displays, f"{name} served :0"
                eventually(lambda: claims() == [0], f"{name} gave its number back (left: {claims()})")
            eventually(lambda: claims() == [], "the other server gave :0 back")
            print(f"ok: {name} ({', '.join(displays) or 'its own display'})", flush=True)
        except (AssertionError, subprocess.SubprocessError, OSError) as error:
            failed.append(name)
            print(f"FAILED: {name}: {error}", flush=True)
            # The files a server that lost its socket could not remove would stand in the next case's way.
            for path in (*pathlib.Path("/tmp").glob(".X*-lock"), *SOCKETS.glob("X*")):
                path.unlink(missing_ok=True)
    return 1 if failed else 0


def direct_starts(source):
    """Files that start Xvfb themselves instead of through scripts/xvfb."""
    own = {source / "scripts/xvfb", pathlib.Path(__file__).resolve()}
    found = []
    for top in ("scripts", "tests", "bench", "tools", "cmake"):
        for path in sorted((source / top).rglob("*")):
            if path.is_file() and path not in own and path.suffix not in (".png", ".ttf", ".json"):
                text = path.read_text(errors="replace")
                found += [f"{path.relative_to(source)}: {m.group(0)}" for m in DIRECT_START.finditer(text)]
    return found


def main(arguments):
    source = pathlib.Path(arguments[0]).resolve()
    direct = direct_starts(source)
    if direct:
        print("FAILED: these start Xvfb themselves, not through scripts/xvfb:\n  " + "\n  ".join(direct))
        return 1
    if os.geteuid() != 0:
        print("skipped: needs root, for the network and mount namespaces (unshare -n -m) that keep this test's "
              "displays apart from every other")
        return SKIPPED
    program = arguments[1] if len(arguments) > 1 else None
    if os.environ.get("VX_DISPLAY_CLAIM_WORLD") != "1":
        # Mounts made in here stay in here.
        return subprocess.call(["unshare", "-m", "-n", "--propagation", "private", sys.executable, __file__,
                                *arguments], env=dict(os.environ, VX_DISPLAY_CLAIM_WORLD="1"))
    return world(source, program)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
