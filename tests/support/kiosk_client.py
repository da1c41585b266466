"""A player's side of a TCP session with a served kiosk, for the deployment
tests and the load script: loopback connections from a chosen source
address, exact reads, the dialogue's fixed texts."""
import os
import random
import shutil
import socket
import subprocess
import sys
import time

PROMPT = b"Thanks for using the Tobb stop! Please enter your 16-digit PIN: \n"
WRONG = b"Wrong PIN, sorry\n"


def free_port():
    """A port free now, below the range the kernel hands out to connecting
    sockets, so that no client's own port can ever be the server's (a
    connection to itself)."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
            lowest = int(ports.read().split()[0])
    except (OSError, ValueError, IndexError):
        lowest = 32768
    candidates = list(range(max(1024, lowest // 2), lowest))
    random.shuffle(candidates)
    for port in candidates[:200]:
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise OSError("no free port below the ephemeral range (from %d)" % lowest)


def connect(port, patience=20.0, source="127.0.0.1", timeout=20):
    """A connection from `source` to 127.0.0.1, once the server listens."""
    deadline = time.monotonic() + patience
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                            source_address=(source, 0))
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            break
        data += chunk
    return data


def read_to_end(connection):
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            return data
        data += chunk


def wrong_pin(pin):
    """A well-formed PIN that differs from `pin` in its lowest bit."""
    return "%016d" % (int(pin) ^ 1)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def rerun_in_network_namespace(skipped):
    """Runs this test again with `--inside` added, in a network namespace of
    its own (root, unshare and ip needed): its exit status, or `skipped` after
    saying why where no such namespace can be made."""
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("ip") is None:
        print("needs root, unshare and ip (iproute2) for a network namespace: skipped")
        return skipped
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    if probe.returncode != 0:
        print("a network namespace cannot be made here: skipped (%s)" %
              probe.stderr.decode().strip())
        return skipped
    return subprocess.run(["unshare", "-n", sys.executable] + sys.argv + ["--inside"]).returncode
