#!/usr/bin/env python3
"""kiosk-server played over TCP inside a network namespace that the test
makes (unshare -n, as root), so that it has addresses of both families to
connect from and ports of its own: the demo kiosk's transcript on IPv4 and
IPv6 at once, the /24 and /64 grouping, SIGTERM with sessions in flight,
SIGHUP, a port in use, the checks of flag.txt and DIR at start and of
debug.pkl while serving, a stand-in kiosk that floods, forges and seeks its
stderr, and the idle cut-off. Each server reports the port it bound (it is
given port 0) and is waited on by its start line. Exits 77 (skipped) where
a network namespace cannot be made."""
import argparse
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kiosk_client import (PROMPT, WRONG, check, read_exactly, read_to_end,  # noqa: E402
                          rerun_in_network_namespace, wrong_pin)

SKIPPED = 77
FLAG = b"flag of the server test"
REFUSAL = b"Too many sessions from your address at once; try again later.\n"
# The namespace's own addresses: two sources of each family, the first with
# two addresses inside one prefix.
V4 = ["10.0.1.1", "10.0.1.2", "10.0.2.1"]
V6 = ["2001:db8:1:1::1", "2001:db8:1:1::2", "2001:db8:1:2::1"]
PATIENCE = 30


class Server:
    """kiosk-server in the background, its log (stderr) in a file."""

    def __init__(self, args, work, options, kiosk=None, directory=None, name="server",
                 as_user=None):
        self.log_path = os.path.join(work, name + ".log")
        self.args = args
        kiosk = kiosk or args.kiosk
        command = [args.server] + args.memory + options + ["--", kiosk, directory or args.dir, "0"]
        if as_user:
            command = ["setpriv", "--reuid=" + as_user, "--regid=65534", "--clear-groups",
                       "--"] + command
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=log)
        self.port = self.wait_started()
        check(self.port is not None, "%s started: %r" % (name, self.log()))

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read()

    def wait_started(self):
        """The port of the start line, once it is written: it listens then."""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            found = re.search(rb"serving .* on \S+:(\d+)", self.log())
            if found:
                return int(found.group(1))
            if self.process.poll() is not None:
                return None
            time.sleep(0.05)
        raise AssertionError("no start line: %r" % self.log())

    def wait_log(self, pattern):
        deadline = time.monotonic() + PATIENCE
        while not re.search(pattern, self.log()):
            check(time.monotonic() < deadline, "the log lacks %r:\n%s" %
                  (pattern, self.log().decode(errors="replace")))
            time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.wait(PATIENCE)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def connect(host, port, source=None):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    c = socket.socket(family, socket.SOCK_STREAM)
    c.settimeout(PATIENCE)
    if source:
        c.bind((source, 0))
    c.connect((host, port))
    return c


def play_demo(host, port, pin, source=None):
    """A wrong PIN then the right one, byte for byte."""
    with connect(host, port, source) as c:
        c.sendall(wrong_pin(pin).encode() + b"\n")
        c.sendall(pin.encode() + b"\n")
        got = read_to_end(c)
    want = PROMPT + WRONG + PROMPT + FLAG + b"\n"
    check(got == want, "the demo transcript from %s, got %r" % (host, got))


def both_families(args, work):
    """The demo's transcript byte for byte on both families, in every jail
    this build's kiosk runs in: namespaces (where it can), Landlock alone,
    and either with a user per session."""
    isolations = [args.sandbox] if args.sandbox else [[], ["--no-sandbox"]]
    per_session = ["--uids", "8", "--first-uid", "62000", "--max-sessions", "8"]
    for isolation in isolations + [isolations[0] + per_session]:
        with Server(args, work, ["--bind", "10.0.1.1", "--bind", V6[0]] + isolation) as server:
            play_demo(V4[0], server.port, args.pin)
            play_demo(V6[0], server.port, args.pin)
            server.wait_log(rb"session 2 \[%s\]:\d+ from .*: status 0, flag revealed" %
                            V6[0].encode())
            check(server.stop() == 0, "%s: a stopped server exits 0" % isolation)
            log = server.log()
            check(FLAG not in log and args.pin.encode() not in log, "no flag, no PIN in the log")
            check((b"a user per session from 62000 to 62007" in log) == ("--uids" in isolation),
                  "%s: the start line names the sessions' users: %r" % (isolation, log))


def handed_over(args, work):
    """A listening socket handed over as systemd does (LISTEN_FDS, LISTEN_PID)
    is served, with the same counting."""
    listener = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    listener.bind(("::", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    log_path = os.path.join(work, "handed.log")
    command = ["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$@"', "sh", args.server,
               "--per-source", "1"] + args.memory + args.sandbox + ["--", args.kiosk, args.dir]
    with open(log_path, "wb") as log:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stderr=log,
                                   pass_fds=[3], preexec_fn=lambda: os.dup2(listener.fileno(), 3))
    listener.close()
    try:
        deadline = time.monotonic() + PATIENCE
        while b"serving" not in open(log_path, "rb").read():
            check(process.poll() is None and time.monotonic() < deadline,
                  "the handed-over socket served: %r" % open(log_path, "rb").read())
            time.sleep(0.05)
        with connect(V4[0], port) as held:
            check(read_exactly(held, len(PROMPT)) == PROMPT, "a prompt on the handed-over socket")
            with connect(V4[0], port, V4[1]) as same:
                check(read_to_end(same) == REFUSAL, "per-source counting on it")
        play_demo(V6[0], port, args.pin)
        process.send_signal(signal.SIGTERM)
        check(process.wait(PATIENCE) == 0, "status 0 after SIGTERM")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def grouping(args, work):
    """One source per /24 and per /64; an IPv4 player on the socket of both
    families counts as IPv4."""
    with Server(args, work, ["--per-source", "1"] + args.sandbox, kiosk=args.stand_in,
                name="grouping") as server:
        for host, addresses in ((V4[0], V4), (V6[0], V6)):
            first = connect(host, server.port, addresses[0])
            first.sendall(b"hang\n")
            with connect(host, server.port, addresses[1]) as same:
                check(read_to_end(same) == REFUSAL, "a second player of one prefix is refused")
            with connect(host, server.port, addresses[2]) as other:
                other.sendall(b"report\n")
                other.shutdown(socket.SHUT_WR)
                check(b"fd 0" in read_to_end(other), "a player of another prefix is served")
            first.close()
        server.wait_log(rb"refused: 10\.0\.1\.0/24 already has 1 sessions")


def stopping(args, work):
    """SIGTERM: no new player; those in flight finish and are logged; then
    the stop line and status 0. SIGHUP: a status line, serving goes on."""
    with Server(args, work, ["--bind", V4[0]] + args.sandbox, name="stopping") as server:
        server.process.send_signal(signal.SIGHUP)
        server.wait_log(rb"0 sessions in flight from 0 sources, accepting")
        players = [connect(V4[0], server.port) for _ in range(2)]
        for c in players:
            check(read_exactly(c, len(PROMPT)) == PROMPT, "a prompt in flight")
        server.process.send_signal(signal.SIGTERM)
        server.wait_log(rb"stopping: no more players; 2 sessions in flight")
        try:
            connect(V4[0], server.port).close()
            check(False, "nothing listens once stopping")
        except ConnectionRefusedError:
            pass
        for c in players:
            c.sendall(args.pin.encode() + b"\n")
            check(read_to_end(c) == FLAG + b"\n", "a session in flight plays to its end")
            c.close()
        check(server.process.wait(PATIENCE) == 0, "status 0 after SIGTERM")
        log = server.log()
        check(log.count(b"flag revealed") == 2 and log.rstrip().endswith(b" stopped"),
              "each session logged, then the stop line:\n%s" % log.decode(errors="replace"))


def refused_at_start(args, work):
    """A port in use, a flag that is a symbolic link, a DIR the sessions'
    user may write, a debug.pkl: refused before anything says serving."""
    outside = os.path.join(work, "outside.txt")
    with open(outside, "wb") as f:
        f.write(FLAG)
    linked = make_dir(work, "linked")
    os.remove(os.path.join(linked, "flag.txt"))
    os.symlink(outside, os.path.join(linked, "flag.txt"))
    writable = make_dir(work, "writable")
    os.chmod(writable, 0o777)
    owned = make_dir(work, "owned")
    os.chmod(owned, 0o555)
    os.chown(owned, pwd.getpwnam("nobody").pw_uid, -1)
    debug = make_dir(work, "debug")
    open(os.path.join(debug, "debug.pkl"), "wb").close()
    with Server(args, work, ["--bind", V4[0]] + args.sandbox, name="holder") as holder:
        cases = [
            (["--bind", V4[0]], args.dir, str(holder.port), rb"cannot listen on 10\.0\.1\.1:\d+: "
             rb"Address already in use"),
            ([], linked, "0", rb"flag\.txt is a symbolic link out of DIR: sessions read "
             rb"flag\.txt inside DIR only"),
            ([], writable, "0", rb"may write .*writable, so a session could leave files there"),
            ([], owned, "0", rb"owns .*owned, so a session could leave files there.*\(chown root "),
            ([], debug, "0", rb"debug\.pkl exists, so every session would run in debug mode"),
        ]
        for options, directory, port, message in cases:
            run = subprocess.run([args.server] + args.memory + options + args.sandbox +
                                 ["--", args.kiosk, directory, port],
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=PATIENCE)
            check(run.returncode == 1 and re.search(message, run.stderr) and
                  b"serving" not in run.stderr,
                  "%s: status %d, %r" % (directory, run.returncode, run.stderr))


def late_debug_file(args, work):
    """A debug.pkl that appears while serving refuses the next sessions."""
    directory = make_dir(work, "late")
    with Server(args, work, ["--bind", V4[0]] + args.sandbox, directory=directory,
                name="late") as server:
        debug = os.path.join(directory, "debug.pkl")
        open(debug, "wb").close()
        with connect(V4[0], server.port) as c:
            check(read_to_end(c) == b"", "no kiosk while DIR holds a debug.pkl")
        server.wait_log(rb"refused: DIR holds a debug\.pkl")
        os.remove(debug)
        play_demo(V4[0], server.port, args.pin)


def kiosk_stderr(args, work):
    """A kiosk's stderr reaches the log quoted, a few KB at most, and can
    neither forge a line nor seek the log."""
    with Server(args, work, ["--bind", V4[0]] + args.sandbox, kiosk=args.stand_in,
                name="stderr") as server:
        first_line = server.log().splitlines()[0]
        with open("/proc/%d/fdinfo/2" % server.process.pid) as info:
            flags = int(re.search(r"flags:\s*([0-7]+)", info.read()).group(1), 8)
        check(flags & os.O_APPEND, "the server writes its log for appending only")
        with connect(V4[0], server.port) as c:
            c.sendall(b"flood-stderr 64\n")
            check(read_to_end(c) == b"flooded\n", "a flood of stderr never reaches the player")
        forged = b"kiosk-server: session 77 192.0.2.1:1 from x to y: status 0, flag revealed"
        with connect(V4[0], server.port) as c:
            c.sendall(b"forge " + forged + b"\n")
            check(read_to_end(c) == b"seek failed\n", "the kiosk cannot seek the log")
        server.wait_log(rb"session 2 \S+ from .*: status 0")
        log = server.log()
        check(log.splitlines()[0] == first_line, "the log's first line stays")
        check(len(log) < 64 * 1024, "a flood of 64 MB adds a few KB: %d bytes" % len(log))
        check(b"more bytes dropped (4096 are kept)" in log, "what is dropped is counted")
        lines = log.splitlines()
        check(not any(line.startswith(forged) for line in lines), "no forged line")
        check(any(line.startswith(b"kiosk-server: session 2 stderr: \"kiosk-server: session 77")
                  for line in lines), "the forged text quoted under its session:\n%s" % log)


def flood_bounded(args, work):
    """Connect-and-close floods (refused, or sessions closed before a line)
    add at most a few lines a second to the log, the rest summed."""
    with Server(args, work, ["--bind", V4[0]] + args.sandbox, name="flood") as server:
        before = len(server.log().splitlines())
        start = time.monotonic()
        for _ in range(300):
            connect(V4[0], server.port, V4[1]).close()
        server.process.send_signal(signal.SIGTERM)
        check(server.process.wait(PATIENCE) == 0, "status 0 after the flood")
        seconds = time.monotonic() - start
        lines = server.log().splitlines()[before:]
        # Each second: one whole line per kind at most, and one summary.
        check(len(lines) <= 3 * (seconds + 2) + 2,
              "%d lines for 300 connections in %.1f s:\n%s" %
              (len(lines), seconds, b"\n".join(lines).decode(errors="replace")))
        check(any(b"not logged one by one: " in line for line in lines),
              "the flood is summed: %r" % lines)


def idle(args, work):
    """Idle is no completed line: a byte a second is cut off, with a line
    that says so; a kiosk that closes its output is cut off too."""
    with Server(args, work, ["--bind", V4[0], "--idle", "2", "--timeout", "60"] + args.sandbox,
                name="idle") as server:
        with connect(V4[0], server.port) as c:
            check(read_exactly(c, len(PROMPT)) == PROMPT, "the prompt")
            c.settimeout(1)
            got = b""
            for _ in range(30):  # far beyond --idle, far within --timeout
                try:
                    c.sendall(b"1")
                    chunk = c.recv(4096)
                    if not chunk:
                        break
                    got += chunk
                except socket.timeout:
                    pass
                except OSError:
                    break
            check(got == b"*** kiosk-server: no line from you for 2 s; the session is closed ***\n",
                  "the player is told before the idle cut-off, got %r" % got)
        server.wait_log(rb": player idle for 2 s, flag not revealed")
    with Server(args, work, ["--bind", V4[0], "--idle", "2"] + args.sandbox, kiosk=args.stand_in,
                name="closed-output") as server:
        with connect(V4[0], server.port) as c:
            c.sendall(b"close-output\n")
            check(read_to_end(c).endswith(b"no line from you for 2 s; the session is closed ***\n"),
                  "a kiosk that closes its output is cut off")
        server.wait_log(rb": player idle for 2 s")


def session_signals(args, work):
    """Run as the sessions' own user (no root, no namespaces), a kiosk cannot
    signal the server (the filter and Landlock's scope): it serves on."""
    with Server(args, work, ["--bind", V4[0], "--no-sandbox"], kiosk=args.stand_in,
                name="signals", as_user="nobody") as server:
        with connect(V4[0], server.port) as c:
            c.sendall(b"signal-server\n")
            check(read_to_end(c) == b"signal failed\n", "the stand-in cannot reach the server")
        with connect(V4[0], server.port) as c:
            c.sendall(b"report\n")
            c.shutdown(socket.SHUT_WR)
            check(b"fd 0" in read_to_end(c), "the server serves on")


def make_dir(work, name):
    directory = os.path.join(work, name)
    os.mkdir(directory)
    os.chmod(directory, 0o755)
    with open(os.path.join(directory, "flag.txt"), "wb") as f:
        f.write(FLAG + b"\n")
    os.chmod(os.path.join(directory, "flag.txt"), 0o644)
    return directory


def inside(args):
    """Run in the namespace: its addresses, then every case."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for address in V4:
        subprocess.run(["ip", "addr", "add", address + "/8", "dev", "lo"], check=True)
    for address in V6:
        subprocess.run(["ip", "-6", "addr", "add", address + "/48", "dev", "lo", "nodad"],
                       check=True)
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        for name in ("kiosk", "stand_in"):
            copy = os.path.join(work, name)
            shutil.copy(getattr(args, name), copy)
            setattr(args, name, copy)
        args.dir = make_dir(work, "sessions")
        # As a cluster's secret volume holds it: a link that stays inside DIR.
        os.mkdir(os.path.join(args.dir, "..data"))
        os.rename(os.path.join(args.dir, "flag.txt"), os.path.join(args.dir, "..data", "flag.txt"))
        os.symlink("..data/flag.txt", os.path.join(args.dir, "flag.txt"))
        for case in (both_families, handed_over, grouping, stopping, refused_at_start, late_debug_file,
                     kiosk_stderr, flood_bounded, idle, session_signals):
            case(args, work)
    print("kiosk-server served both families in a network namespace: all as expected")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--kiosk", required=True)
    parser.add_argument("--stand-in", required=True)
    parser.add_argument("--pin", required=True)
    # "off" where the kiosk cannot run in a session's sandbox (the
    # sanitizers' runtime needs /proc).
    parser.add_argument("--sandbox", default="on")
    # 0 where the sanitizers reserve more address space than any limit allows.
    parser.add_argument("--memory", default="64")
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    if args.inside:
        # A sanitized kiosk runs unconfined, its runtime needing /proc.
        args.sandbox = [] if args.sandbox == "on" else ["--no-sandbox", "--unconfined"]
        args.memory = ["--memory", args.memory]
        return inside(args)
    return rerun_in_network_namespace(SKIPPED)


if __name__ == "__main__":
    sys.exit(main())
