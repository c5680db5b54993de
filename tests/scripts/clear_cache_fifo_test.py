#!/usr/bin/env python3
"""The user's folder list (user-dirs.dirs) is a FIFO that nobody writes: clearing the cache from the
settings still closes its dialog, the history database goes to the home's Documents folder, and
SIGTERM ends the program.

  clear_cache_fifo_test.py SOURCE_DIR EXECUTABLE

The window is driven as scripts/measure_shell drives it (each control found by the name the
window reports), over the stand-in backend on its fixed ports, so the test runs in a network
namespace of its own.
"""
import importlib.machinery
import importlib.util
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time

from own_network import run_in_own_network

# Bounds against a hang on a loaded machine, never a speed that is judged.
LIMIT = 840
STOP_LIMIT = 120
INSIDE = "--inside-namespace"


def load_measure_shell(source):
    path = os.path.join(source, "scripts", "measure_shell")
    loader = importlib.machinery.SourceFileLoader("measure_shell", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("measure_shell", loader))
    loader.exec_module(module)
    return module


class FifoWatch:
    """Whether anything opened the FIFO to read it while watched: a writer's open that does not wait
    succeeds only then."""

    def __init__(self, path):
        self.path = path
        self.opened = False
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._stop.wait(0.05):
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
                self.opened = True
            except OSError:
                pass

    def stop(self):
        self._stop.set()
        self._thread.join()


def walk(source, executable):
    ms = load_measure_shell(source)
    with ms.World(pathlib.Path(executable)) as world:
        home = pathlib.Path(world.home.name)
        folder_list = home / "config" / "user-dirs.dirs"
        folder_list.unlink()
        os.mkfifo(folder_list, 0o600)
        (home / "Documents").mkdir()
        # Without a list the documents folder is the home's: this test's, never the caller's.
        world.env["HOME"] = str(home)
        watch = FifoWatch(folder_list)
        world.start_app()
        if not world.log.wait(r"\[window\] first frame", timeout=300):
            return "the window never drew a frame"
        ms.sign_in(world)
        if ms.press(world, *ms.PROFILE_BUTTON, ms.NAVIGATION + ms.CABINET + ":") is None:
            return "the cabinet was not reached"
        ms.scroll_into_view(world, ms.CABINET, "settingsRow", ms.CABINET_LIST)
        if ms.press(world, ms.CABINET, "settingsRow", ms.NAVIGATION + "settings:") is None:
            return "the settings were not reached"
        if not ms.scroll_into_view(world, "settings", "clearCacheButton", ms.CABINET_LIST):
            return "the clear-cache button was not scrolled into view"
        if ms.press(world, "settings", "clearCacheButton", r"over:.*\bdialogConfirm@") is None:
            return "the clear-cache dialog did not open"
        if ms.press(world, "settings", "dialogConfirm", ms.NAVIGATION + r"settings:(?!.* over:)") is None:
            return "the clear-cache dialog did not close"
        database = home / "Documents" / "veltrix_ai.db"
        deadline = time.monotonic() + 120
        while not database.is_file() and time.monotonic() < deadline:
            time.sleep(0.2)
        if not database.is_file():
            return f"no history database was made in {database.parent}"
        watch.stop()
        if watch.opened:
            return "the folder list was opened to be read: an open that waits"
        world.app.send_signal(signal.SIGTERM)
        try:
            code = world.app.wait(timeout=STOP_LIMIT)
        except subprocess.TimeoutExpired:
            return f"SIGTERM did not end the program within {STOP_LIMIT} s"
        if code != 0:
            return f"the program ended with {code}:\n" + "\n".join(world.log.since(0)[-20:])
    return None


def main():
    source, executable = sys.argv[1:3]
    if len(sys.argv) > 3 and sys.argv[3] == INSIDE:
        fault = walk(source, executable)
        if fault:
            print(fault)
            return 1
        return 0
    return run_in_own_network([sys.executable, os.path.abspath(__file__), source, executable, INSIDE], LIMIT,
                              "the walk")

if __name__ == "__main__":
    sys.exit(main())
