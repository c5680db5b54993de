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
import sys

from own_network import run_in_own_network

# A bound against a hang on a loaded machine, never a speed that is judged.
LIMIT = 840


def main():
    source, executable, logs = sys.argv[1:4]
    code = run_in_own_network([sys.executable, os.path.join(source, "scripts", "measure_shell"), "--soak", "0",
                               "--logs", logs, executable], LIMIT, "the round")
    if code == 1:
        print(f"the program's logs are in {logs}")
    return code


if __name__ == "__main__":
    sys.exit(main())
