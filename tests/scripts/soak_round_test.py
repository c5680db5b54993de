#!/usr/bin/env python3
"""One round of scripts/measure_shell's soak on today's layout reaches every screen it names.

  soak_round_test.py SOURCE_DIR EXECUTABLE LOG_FOLDER

The round signs in, connects, switches servers, disconnects and opens the cabinet, its settings and
its subscription history, each control found by the name the window reports. The stand-in backend
serves on its fixed ports, so the round runs in a network namespace of its own, where no other
run's backend or display is seen; that needs root or a user namespace. The soak's own verdict is
the test's: it fails naming a click not taken, a request that did not connect or a screen not
reached.
"""
import os
import subprocess
import sys

SKIPPED = 77
# A bound against a hang on a loaded machine, never a speed that is judged.
LIMIT = 840


def main():
    source, executable, logs = sys.argv[1:4]
    namespace = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--net", "--map-root-user"]
    probe = subprocess.run(namespace + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("no network namespace of our own here: " + probe.stderr.strip())
        return SKIPPED
    command = namespace + ["sh", "-c", 'ip link set lo up && exec "$@"', "round",
                           sys.executable, os.path.join(source, "scripts", "measure_shell"), "--soak", "0",
                           "--logs", logs, executable]
    try:
        ended = subprocess.run(command, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        print(f"the round did not end within {LIMIT} s; the program's logs are in {logs}")
        return 1
    return ended.returncode


if __name__ == "__main__":
    sys.exit(main())
