"""Runs a command in a network namespace of its own with only loopback up, where the stand-in
backend's fixed ports meet no other run's; that needs root or a user namespace."""
import os
import subprocess

SKIPPED = 77


def run_in_own_network(command, limit, what):
    """The command's exit code; SKIPPED where no namespace can be made, 1 when it outlives `limit`
    seconds (saying so of `what`)."""
    namespace = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--net", "--map-root-user"]
    probe = subprocess.run(namespace + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("no network namespace of our own here: " + probe.stderr.strip())
        return SKIPPED
    try:
        return subprocess.run(namespace + ["sh", "-c", 'ip link set lo up && exec "$@"', "own-network", *command],
                              timeout=limit).returncode
    except subprocess.TimeoutExpired:
        print(f"{what} did not end within {limit} s")
        return 1
