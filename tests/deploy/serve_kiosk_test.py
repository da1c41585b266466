#!/usr/bin/env python3
"""Serves the kiosk with deploy/serve-kiosk on loopback ports and plays it
through TCP clients: a wrong PIN then the right one, two sessions at once, a
fatal stop whose report stays out of the connection, the wall-clock limit,
the log's line per session. A stand-in kiosk (a shell script) then shows
what the kiosk alone cannot: output that outlasts the player's half-close,
the limit per source address, the user and limits sessions get, and the
server's reading of its arguments. Ports come from below the ephemeral
range, and the clients wait for the server's start line."""
import argparse
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kiosk_client import (PROMPT, WRONG, check, connect, free_port, read_exactly,  # noqa: E402
                          read_to_end, wrong_pin)

FLAG = b"flag served over TCP"
SESSION_SECONDS = 2
SKIPPED = 77

# The compiled stand-in (session_stand_in.cc), run as "stand-in": reads all
# its input, then after a pause longer than a relay's usual half-close
# timeout reports what its session may do.
READY = b"ready\n"
REFUSAL = b"Too many sessions from your address at once; try again later.\n"


def play(port, pin):
    wrong = wrong_pin(pin).encode()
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
        got = read_to_end(c)
        check(got == b"*** kiosk-server: the session's %d s are over; it is closed ***\n" %
              SESSION_SECONDS, "a session out of time ends with the server's line, got %r" % got)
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


class Server:
    """deploy/serve-kiosk run in the background with its log in a file."""

    def __init__(self, serve, args, work, name):
        self.log_path = os.path.join(work, name + ".log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([serve] + args, cwd=work, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log)

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def refuses(serve, work, kiosk, sessions):
    """Bad settings are refused with a clear message before anything listens."""
    free = free_port()
    cases = [
        (["--memory", "08x"], free,
         b"kiosk-server: --memory takes a whole decimal number from 0 to 1048576, not '08x'"),
        (["--memory", "99999999999999999"], free, b"from 0 to 1048576, not '99999999999999999'"),
        (["--timeout", "0"], free, b"--timeout takes a whole decimal number from 1 to 86400"),
        (["--idle", "86401"], free, b"--idle takes a whole decimal number from 1 to 86400"),
        (["--prefix4", "33"], free, b"--prefix4 takes a whole decimal number from 1 to 32"),
        (["--max-sessions", "-1"], free, b"--max-sessions takes a whole decimal number from 1"),
        (["--max-sessions", "4", "--per-source", "5"], free,
         b"kiosk-server: --per-source (5) is above --max-sessions (4)"),
        (["--bind", "127.0.0.256"], free, b"--bind takes an IPv4 or IPv6 address"),
        (["--uids", "4"], free, b"--uids (4) is below --max-sessions (128): every session needs"),
        (["--uids", "200"], free, b"--uids needs --first-uid"),
        (["--uids", "200", "--first-uid", "4294967200"], free, b"the range must end by 4294967294"),
        (["--memory", "3"], free,
         b"a session needs more than 3 MB of address space; raise --memory", 1),
        ([], 99999, b"PORT must be from 1 to 65535, not '99999'"),
        ([], 0, b"PORT must be from 1 to 65535, not '0'"),
    ]
    if os.geteuid() == 0:
        # Sessions run as nobody, who must reach the kiosk as well as the flag.
        private = os.path.join(work, "private")
        os.mkdir(private, 0o700)
        for name in ("stand-in", "kiosk-session", "kiosk-server"):
            shutil.copy(os.path.join(work, name), private)
        hidden = os.path.join(private, "stand-in")
        cases.append(([], free, b"serve-kiosk: user nobody cannot run %s and the kiosk-session "
                      b"beside it (see --user)" % hidden.encode(), 2, hidden))
    for options, port, message, *more in cases:
        status = more[0] if more else 2
        program = more[1:]
        run = subprocess.run([serve, "--no-sandbox", "--timeout", "5"] + options +
                             [program[0] if program else kiosk, sessions, str(port)],
                             cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        check(run.returncode == status and message in run.stderr,
              "%s: status %d, %r" % (options, run.returncode, run.stderr))
        check(b"serving" not in run.stderr, "%s: nothing listens" % options)


def runner_arguments(session, stand_in):
    """kiosk-session reads its numbers as the server does."""
    for options in (["--timeout", "0"], ["--timeout", "08x"], ["--memory", "99999999999999999"],
                    ["--memory"], ["--bogus"], []):
        run = subprocess.run([session, "--probe"] + options + ([stand_in] if options else []),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        check(run.returncode == 2 and b"kiosk-session: " in run.stderr,
              "kiosk-session %s: status %d, %r" % (options, run.returncode, run.stderr))
    run = subprocess.run([session, "--probe", "--no-sandbox", "--timeout", "09", "--memory",
                          "0100", "--", stand_in], stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    check(run.returncode == 0, "a probe of the stand-in: %r" % run.stderr)


def stand_in_sessions(port):
    """Every byte outlasts the player's half-close; sessions run unprivileged
    under the limits; one source (a /24) gets no more than its share."""
    with connect(port) as c:
        check(read_exactly(c, len(READY)) == READY, "the stand-in's first line")
        c.sendall(b"a line\n")
        c.shutdown(socket.SHUT_WR)
        got = read_to_end(c)
    uid = os.getuid() if os.getuid() != 0 else None
    words = got.split()
    check(len(words) == 6 and words[0] == b"uid", "the stand-in's report, got %r" % got)
    check(int(words[1]) != 0 and (uid is None or int(words[1]) == uid),
          "sessions run unprivileged, got %r" % got)
    check(words[2:] == [b"core", b"0", b"memory", b"%d" % (10 * 1024)],
          "no core dumps, 10 MB read as decimal, got %r" % got)

    # One source is a /24: 127.0.2.1 and 127.0.2.2 share one, 127.0.3.1 has its own.
    held = [connect(port, source="127.0.2.%d" % (i + 1)) for i in range(2)]
    try:
        for c in held:
            check(read_exactly(c, len(READY)) == READY, "sessions within the per-source limit")
        with connect(port, source="127.0.2.3") as extra:
            check(read_to_end(extra) == REFUSAL, "the third from one /24 is refused at once")
        with connect(port, source="127.0.3.1") as other:
            check(read_exactly(other, len(READY)) == READY, "another source is still served")
    finally:
        for c in held:
            c.close()


def prepare(work, kiosk, session, server, compiled_stand_in):
    """A kiosk, its session runner and a sessions directory that any user may
    read, as an unprivileged session user must."""
    os.chmod(work, 0o755)
    kiosk_copy = os.path.join(work, "kiosk")
    shutil.copy(kiosk, kiosk_copy)
    shutil.copy(session, os.path.join(work, "kiosk-session"))
    shutil.copy(server, os.path.join(work, "kiosk-server"))
    stand_in = os.path.join(work, "stand-in")
    shutil.copy(compiled_stand_in, stand_in)
    os.chmod(stand_in, 0o755)
    # A directory whose name starts with a dash, reached after "--".
    sessions = os.path.join(work, "-sessions")
    os.mkdir(sessions)
    os.chmod(sessions, 0o755)
    with open(os.path.join(sessions, "flag.txt"), "wb") as flag:
        flag.write(FLAG + b"\n")
    os.chmod(os.path.join(sessions, "flag.txt"), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    # Sessions must not be able to write DIR: not even as its owner.
    os.chmod(sessions, 0o555)
    return kiosk_copy, stand_in


def sandbox_available(session, kiosk):
    """Whether kiosk-session can start the kiosk in namespaces of its own."""
    run = subprocess.run([session, "--probe", "--timeout", "30", "--", kiosk],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return b"cannot start the kiosk in namespaces of its own" not in run.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", required=True)
    parser.add_argument("--kiosk", required=True)
    parser.add_argument("--session", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--pin", required=True)
    parser.add_argument("--stand-in", required=True)
    # "measure": serve-kiosk measures what a session needs and sets the limit.
    parser.add_argument("--memory", default="measure")
    # "off" where the kiosk cannot run in a session's sandbox (the
    # sanitizers' runtime needs /proc).
    parser.add_argument("--sandbox", default="on")
    args = parser.parse_args()
    args.serve = os.path.abspath(args.serve)
    with tempfile.TemporaryDirectory() as work:
        try:
            serve_all(args, work)
        finally:
            os.chmod(os.path.join(work, "-sessions"), 0o755)  # for the clean-up
    print("served the kiosk and a stand-in on loopback: all sessions as expected")
    return 0


def serve_all(args, work):
    if True:
        kiosk, stand_in = prepare(work, args.kiosk, args.session, args.server,
                                  args.stand_in)
        refuses(args.serve, work, stand_in, "./-sessions")
        runner_arguments(os.path.join(work, "kiosk-session"), stand_in)

        port = free_port()
        memory = [] if args.memory == "measure" else ["--memory", args.memory]
        # A sanitized kiosk runs unconfined, its runtime needing /proc.
        sandbox = [] if args.sandbox == "on" else ["--no-sandbox", "--unconfined"]
        if not sandbox and not sandbox_available(os.path.join(work, "kiosk-session"), kiosk):
            # A chroot, or a container that forbids namespaces: serving is
            # still tested, the sandbox itself by the sessions' test.
            print("namespaces cannot be made here: served without the sandbox")
            sandbox = ["--no-sandbox"]
        server = Server(args.serve, ["--bind", "127.0.0.1", "--timeout", str(SESSION_SECONDS)] +
                        memory + sandbox + ["--", kiosk, "-sessions", str(port)], work, "kiosk")
        try:
            play(port, args.pin)
            two_at_once(port)
            fatal_stop_stays_out(port)
            wall_clock_limit(port)
            expect_in_log(server.log_path, [
                b"stream did not contain valid UTF-8",  # the fatal stop's report
                b": status 0, flag revealed, peak memory ",
                b": status 101, flag not revealed, peak memory ",
                b": ran out of time (%d s), flag not revealed, " % SESSION_SECONDS,
            ])
            log = server.log()
            check(re.search(rb"kiosk-server: PID \d+ serving ", log) and
                  (b"; namespaces (mount, PID, UTS, IPC" in log) == (not sandbox),
                  "the start line names the PID and the isolation: %r" % log)
            if not memory:
                check(re.search(rb"a session needs (\d+) MB of address space; the limit is "
                                rb"(\d+) MB\n", log), "the measured limit in the log: %r" % log)
            check(FLAG not in log and args.pin.encode() not in log,
                  "the log holds neither the flag nor the PINs typed")
        finally:
            server.stop()
        check(re.search(rb"kiosk-server: PID \d+ stopped\n", server.log()),
              "a line when the server stops: %r" % server.log()[-300:])

        port = free_port()
        server = Server(args.serve, ["--bind", "127.0.0.1", "--timeout", "09", "--memory", "010",
                                     "--max-sessions", "4", "--per-source", "2", "--no-sandbox",
                                     "--", stand_in, "-sessions", str(port)], work, "stand-in")
        try:
            stand_in_sessions(port)
            log = server.log()
            check(b"(9 s, idle 30 s, 10 MB, 4 at once, 2 per source of /24 or /64; Landlock ABI "
                  in log, "settings read as decimal numbers:\n%s" % log.decode(errors="replace"))
            check(b"kiosk-server: warning: no namespaces" in log, "no namespaces, warned in the log")
            expect_in_log(server.log_path, [b"refused: 127.0.2.0/24 already has 2 sessions"])
        finally:
            server.stop()


if __name__ == "__main__":
    sys.exit(main())
