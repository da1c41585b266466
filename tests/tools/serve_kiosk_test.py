#!/usr/bin/env python3
"""Serves the kiosk with deploy/serve-kiosk on a loopback port and plays it
through TCP clients: a wrong PIN then the right one, two sessions at once, a
fatal stop whose report must stay out of the connection, and the wall-clock
limit. Exits 77 (skipped) when socat is not installed."""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PROMPT = b"Thanks for using the Tobb stop! Please enter your 16-digit PIN: \n"
WRONG = b"Wrong PIN, sorry\n"
FLAG = b"flag served over TCP"
SESSION_SECONDS = 2
SKIPPED = 77


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def connect(port, patience=20.0):
    """A connection, once the server listens."""
    deadline = time.monotonic() + patience
    while True:
        try:
            connection = socket.create_connection(("127.0.0.1", port), timeout=20)
            return connection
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
        chunk = connection.recv(4096)
        if not chunk:
            return data
        data += chunk


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def play(port, pin):
    wrong = ("%016d" % (int(pin) ^ 1)).encode()
    with connect(port) as c:
        check(read_exactly(c, len(PROMPT)) == PROMPT, "the first prompt")
        c.sendall(wrong + b"\n")
        got = read_exactly(c, len(WRONG + PROMPT))
        check(got == WRONG + PROMPT, "the refusal of a wrong PIN, got %r" % got)
        c.sendall(pin.encode() + b"\n")
        got = read_to_end(c)
        check(got == FLAG + b"\n", "the flag, then the end of the session, got %r" % got)


def two_at_once(port):
    first, second = connect(port), connect(port)
    with first, second:
        for c in (first, second):
            check(read_exactly(c, len(PROMPT)) == PROMPT, "a prompt for each session")
        for c in (second, first):
            c.sendall(b"\n")
            check(read_to_end(c) == b"Okay nvm bye!\n", "an empty line ends each session")


def fatal_stop_stays_out(port):
    with connect(port) as c:
        c.sendall(b"\xff\xfe\n")
        got = read_to_end(c)
        check(got == PROMPT, "only the prompt reaches the player, got %r" % got)


def wall_clock_limit(port):
    with connect(port) as c:
        start = time.monotonic()
        check(read_exactly(c, len(PROMPT)) == PROMPT, "the prompt")
        check(read_to_end(c) == b"", "an idle session ends without more output")
        check(time.monotonic() - start < SESSION_SECONDS + 15, "the session ended in time")


def expect_in_log(path, lines, patience=10.0):
    deadline = time.monotonic() + patience
    while True:
        with open(path, "rb") as log:
            text = log.read()
        missing = [line for line in lines if line not in text]
        if not missing:
            return
        check(time.monotonic() < deadline,
              "the server's log lacks %r:\n%s" % (missing, text.decode(errors="replace")))
        time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", required=True)
    parser.add_argument("--kiosk", required=True)
    parser.add_argument("--pin", required=True)
    parser.add_argument("--memory", default="64")
    args = parser.parse_args()
    if shutil.which("socat") is None:
        print("socat is not installed: skipped")
        return SKIPPED

    with tempfile.TemporaryDirectory() as work:
        sessions = os.path.join(work, "sessions")
        os.mkdir(sessions)
        with open(os.path.join(sessions, "flag.txt"), "wb") as flag:
            flag.write(FLAG + b"\n")
        log_path = os.path.join(work, "server.log")
        port = free_port()
        with open(log_path, "wb") as log:
            server = subprocess.Popen(
                [args.serve, "--bind", "127.0.0.1", "--timeout", str(SESSION_SECONDS),
                 "--memory", args.memory, args.kiosk, sessions, str(port)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            play(port, args.pin)
            two_at_once(port)
            fatal_stop_stays_out(port)
            wall_clock_limit(port)
            expect_in_log(log_path, [
                b"stream did not contain valid UTF-8",  # the fatal stop's report
                b"kiosk-session: the kiosk ended with status 101\n",
                b"kiosk-session: the session ran out of time (%d s)\n" % SESSION_SECONDS,
            ])
        finally:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        check(server.returncode is not None, "the server stopped")
    print("served the kiosk on port %d: all sessions as expected" % port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
