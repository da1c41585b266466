#!/usr/bin/env python3
"""What operators rely on, against kiosk-server on loopback inside a network
namespace the test makes (unshare -n, as root): the proof of work (the
player's solver deploy/kiosk-pow-solve answers it, a wrong or late answer
gets one line and the connection closes, the health secret passes without
solving), kiosk-health (healthy only when the flag is revealed, and naming
what failed: refused, wrong text, a fatal stop, no answer), and the metrics
port (the counts of what happened, never the flag or the PIN; readiness).
Each server reports its ports in its start line (it is given port 0).
Exits 77 (skipped) where a network namespace cannot be made."""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kiosk_client import PROMPT, check, read_to_end, rerun_in_network_namespace  # noqa: E402

SKIPPED = 77
FLAG = b"flag of the operators' test"
SECRET = b"health-secret-of-the-test-0123456789"
POW_WRONG = b"Proof of work: wrong answer.\n"
POW_LATE = b"Proof of work: too late.\n"
PATIENCE = 30
# Small enough that the solver answers at once; the chain is the same.
STEPS = 20


class Server:
    """kiosk-server in the background, its log (stderr) in a file."""

    def __init__(self, args, work, options, name):
        self.log_path = os.path.join(work, name + ".log")
        command = [args.server, "--bind", "127.0.0.1", "--metrics", "127.0.0.1:0",
                   "--memory", args.memory] + options + args.sandbox + \
            ["--", args.kiosk, args.dir, "0"]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.monotonic() + PATIENCE
        while True:
            found = re.search(rb"serving .* on 127\.0\.0\.1:(\d+) .*metrics on 127\.0\.0\.1:(\d+)",
                              self.log())
            if found:
                self.port, self.metrics_port = int(found.group(1)), int(found.group(2))
                return
            check(self.process.poll() is None and time.monotonic() < deadline,
                  "no start line: %r" % self.log())
            time.sleep(0.05)

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read()

    def wait_log(self, pattern):
        deadline = time.monotonic() + PATIENCE
        while not re.search(pattern, self.log()):
            check(time.monotonic() < deadline, "the log lacks %r:\n%s" %
                  (pattern, self.log().decode(errors="replace")))
            time.sleep(0.05)

    def get(self, path):
        with socket.create_connection(("127.0.0.1", self.metrics_port), timeout=PATIENCE) as c:
            c.sendall(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: kiosk\r\n\r\n")
            return read_to_end(c)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class connect:
    """A player's connection and its lines, both closed at the block's end."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
        self.lines = self.socket.makefile("rb")

    def __enter__(self):
        return self.socket, self.lines

    def __exit__(self, *exc):
        self.lines.close()
        self.socket.close()


def proof_of_work(args, server):
    with connect(server.port) as (c, lines):
        challenge = lines.readline()
        found = re.fullmatch(rb"Proof of work: run  python3 kiosk-pow-solve (v1\.%d\.[0-9a-f]{32})  "
                           rb"and send the line it prints within 2 s\.\n" % STEPS, challenge)
        check(found, "the challenge names the one command that answers it: %r" % challenge)
        word = found.group(1).decode()
        answer = subprocess.run([sys.executable, args.solver, word], capture_output=True,
                                check=True, timeout=PATIENCE).stdout
        # The PIN may follow the answer at once: it waits for the kiosk.
        c.sendall(answer + args.pin.encode() + b"\n")
        c.shutdown(socket.SHUT_WR)
        got = lines.read()
    check(got == PROMPT + FLAG + b"\n", "the solver's answer opens the session: %r" % got)

    for what, send, line in (("a wrong answer", b"0123\n", POW_WRONG),
                             ("an answer too long", b"1" * 2000, POW_WRONG),
                             ("no answer in time", b"", POW_LATE)):
        with connect(server.port) as (c, lines):
            lines.readline()
            c.sendall(send)
            got = lines.read()
        check(got == line, "%s gets one line, then the connection closes: %r" % (what, got))

    with connect(server.port) as (c, lines):
        lines.readline()
        c.sendall(SECRET + b"\n")
        check(lines.readline() == PROMPT, "the health secret passes without solving")
        c.sendall(args.pin.encode() + b"\n")
        c.shutdown(socket.SHUT_WR)
        check(lines.read() == FLAG + b"\n", "and the session plays as any other")
    server.wait_log(rb"session \d+ \(health check\) 127\.0\.0\.1:\d+ from ")
    server.wait_log(rb"refused: a wrong answer to the proof of work")


def health(args, work, server):
    def run(*options):
        return subprocess.run([args.health] + list(options) + ["127.0.0.1", str(server.port)],
                              capture_output=True, timeout=PATIENCE)

    pin = os.path.join(work, "pin")
    with open(pin, "w") as f:
        f.write(args.pin + "\n")
    wrong = os.path.join(work, "wrong-pin")
    with open(wrong, "w") as f:
        f.write("%016d\n" % (int(args.pin) ^ 1))
    flag = os.path.join(args.dir, "flag.txt")
    cases = [
        ("healthy", ["--pin", pin, "--secret", args.secret], 0, rb"healthy: the PIN revealed"),
        ("no secret", ["--pin", pin], 1, rb"unhealthy, refused: the server asks for a proof"),
        ("no PIN file (a mount missing)", ["--pin", os.path.join(work, "none")], 1,
         rb"unhealthy, no PIN: the PIN file "),
        ("a wrong PIN", ["--pin", wrong, "--secret", args.secret], 1,
         rb"unhealthy, wrong text: the kiosk refused the PIN"),
        ("an unreadable flag", ["--pin", pin, "--secret", args.secret], 1,
         rb"unhealthy, a fatal stop: the session ended with no answer to the PIN"),
    ]
    for what, options, status, said in cases:
        if what == "an unreadable flag":
            os.chmod(flag, 0o600)  # root's: the sessions' user cannot read it
        try:
            done = run(*options)
        finally:
            os.chmod(flag, 0o644)
        out = done.stdout + done.stderr
        check(done.returncode == status and re.search(said, out),
              "%s: status %d, %r" % (what, done.returncode, out))
        check(FLAG not in out, "%s: the flag is never printed" % what)

    # A port that accepts but never answers: no prompt in the patience given.
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        done = subprocess.run([args.health, "--pin", pin, "--patience", "300", "127.0.0.1",
                               str(silent.getsockname()[1])], capture_output=True, timeout=PATIENCE)
    check(done.returncode == 1 and b"unhealthy, no answer: no prompt in time" in done.stderr,
          "a silent port: %r" % done.stderr)


def metrics(args, server):
    response = server.get("/metrics")
    head, _, body = response.partition(b"\r\n\r\n")
    check(head.startswith(b"HTTP/1.1 200 OK") and b"text/plain; version=0.0.4" in head,
          "the metrics in the exposition format: %r" % head)

    def value(series):
        found = re.search(rb"^" + re.escape(series) + rb" (\S+)$", body, re.MULTILINE)
        check(found, "the metrics give %r:\n%s" % (series, body.decode()))
        return float(found.group(1))

    check(value(b"kiosk_sessions_in_use") == 0, "no session in use")
    check(value(b"kiosk_health_sessions_total") == 4, "one health session a check past the gate")
    check(value(b'kiosk_connections_refused_total{reason="pow_wrong"}') == 3,
          "the wrong answers, the one too long and the check without a secret")
    check(value(b'kiosk_connections_refused_total{reason="pow_late"}') == 1, "the late answer")
    check(value(b"kiosk_sessions_revealed_total") == 3,
          "the solver's session, the secret's and one check")
    check(value(b"kiosk_session_duration_seconds_count") == value(b"kiosk_sessions_started_total"),
          "every session's duration")
    check(FLAG not in body and args.pin.encode() not in body and b"127.0.0.1" not in body,
          "never the flag, the PIN or a player's address")
    check(server.get("/ready").startswith(b"HTTP/1.1 200 OK"), "ready while sessions are free")
    check(server.get("/").startswith(b"HTTP/1.1 404 "), "no other page")


def inside(args):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        copy = os.path.join(work, "kiosk")
        shutil.copy(args.kiosk, copy)
        args.kiosk = copy
        args.dir = os.path.join(work, "sessions")
        os.mkdir(args.dir)
        os.chmod(args.dir, 0o755)
        with open(os.path.join(args.dir, "flag.txt"), "wb") as f:
            f.write(FLAG + b"\n")
        os.chmod(os.path.join(args.dir, "flag.txt"), 0o644)
        args.secret = os.path.join(work, "health-secret")
        with open(args.secret, "wb") as f:
            f.write(SECRET + b"\n")
        os.chmod(args.secret, 0o600)
        options = ["--pow", str(STEPS), "--pow-seconds", "2", "--health-secret", args.secret]
        with Server(args, work, options, "pow") as server:
            proof_of_work(args, server)
            health(args, work, server)
            metrics(args, server)
    print("the proof of work, kiosk-health and the metrics port: all as expected")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--health", required=True)
    parser.add_argument("--solver", required=True)
    parser.add_argument("--kiosk", required=True)
    parser.add_argument("--pin", required=True)
    parser.add_argument("--memory", default="64")
    parser.add_argument("--sandbox", default="on")
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    # A sanitized kiosk runs unconfined, its runtime needing /proc.
    args.sandbox = [] if args.sandbox == "on" else ["--no-sandbox", "--unconfined"]
    if args.inside:
        return inside(args)
    return rerun_in_network_namespace(SKIPPED)


if __name__ == "__main__":
    sys.exit(main())
