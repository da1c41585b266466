#!/usr/bin/env python3
"""kiosk-session run directly, with a compiled stand-in kiosk: the escape
table (each attempt succeeds when the stand-in runs by itself and fails in a
session's sandbox), what a kiosk inherits, a flag file that is no longer a
regular file, the session's deadlines and its idle player, and a kiosk that
outlives neither its runner nor its probe. Loopback only; exits 77 (skipped)
where namespaces cannot be made."""
import argparse
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kiosk_client import check  # noqa: E402

SKIPPED = 77
ESCAPES = ["connect", "processes", "read", "tmp", "dir", "privileges"]


def session(args, stand_in, cwd, player=b"", extra=(), user=None, **kw):
    command = [args.session] + list(extra) + ["--", stand_in]
    if user is not None:
        command = ["setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--"] + command
    kw.setdefault("stdout", subprocess.PIPE)
    if player is not None:
        kw["input"] = player
    return subprocess.run(command, cwd=cwd, stderr=subprocess.PIPE, timeout=60, **kw)


def stand_in_processes(stand_in):
    """Host PIDs of running stand-ins, however deep in namespaces."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink("/proc/%s/exe" % entry) == stand_in:
                found.append(int(entry))
        except OSError:
            pass
    return found


def gone(stand_in, patience=10.0):
    deadline = time.monotonic() + patience
    while stand_in_processes(stand_in) and time.monotonic() < deadline:
        time.sleep(0.05)
    return not stand_in_processes(stand_in)


def attempts(output):
    lines = dict(line.split(" ", 1) for line in output.decode().splitlines() if " " in line)
    return {name: lines.get(name) == "ok" for name in ESCAPES}


def escape_table(args, work, sessions):
    """Every escape succeeds by itself, and none from inside a session."""
    secret = os.path.join(work, "world-readable")
    with open(secret, "w") as f:
        f.write("anyone may read this\n")
    os.chmod(secret, 0o644)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    port = listener.getsockname()[1]
    users = [None] + (["nobody"] if os.getuid() == 0 else [])
    try:
        for where, user in [("alone", None)] + [("session", u) for u in users]:
            name = "escape-%d-%s" % (os.getpid(), where + (user or ""))
            player = b"escape %d %s %s\n" % (port, secret.encode(), name.encode())
            if where == "alone":
                run = subprocess.run([args.stand_in], cwd=sessions, input=player,
                                     capture_output=True, timeout=60)
            else:
                run = session(args, args.stand_in, sessions, player, user=user)
            got = attempts(run.stdout)
            # A file left in the host's /tmp is the escape; the private one holds nothing.
            got["tmp"] = os.path.exists(os.path.join("/tmp", name))
            for path in (os.path.join("/tmp", name), os.path.join(sessions, name)):
                if os.path.exists(path):
                    os.unlink(path)
            expected = {name: where == "alone" for name in ESCAPES}
            check(got == expected, "%s as %s: %r, stderr %r" % (where, user, got, run.stderr))
    finally:
        listener.close()


def inheritance(args, sessions):
    """Only PATH and descriptors 0-2 reach the kiosk, sandboxed or not."""
    spare = os.open("/dev/null", os.O_RDONLY)
    try:
        for extra in ([], ["--no-sandbox"]):
            env = dict(os.environ, DEPLOY_TOKEN="secret")
            run = session(args, args.stand_in, sessions, b"report\n", extra, env=env,
                          pass_fds=(spare,))
            lines = run.stdout.decode().splitlines()
            check(lines == ["env PATH=/usr/bin:/bin", "fd 0", "fd 1", "fd 2"],
                  "%s: the kiosk inherits %r" % (extra, lines))
    finally:
        os.close(spare)


def flag_files(args, work):
    """A flag that is no longer a regular file of sane size is never read
    blindly: the session ends and its log line says why."""
    cases = [
        ("fifo", lambda path: os.mkfifo(path), b"flag not checked: flag.txt is not a regular file"),
        ("device", lambda path: os.symlink("/dev/zero", path),
         b"flag not checked: flag.txt is a symbolic link out of its directory"),
        ("huge", lambda path: os.truncate(open(path, "wb").name, 2 << 20),
         b"flag not checked: flag.txt is longer than 1 MB"),
    ]
    for name, make, expected in cases:
        directory = os.path.join(work, "flag-" + name)
        os.mkdir(directory)
        make(os.path.join(directory, "flag.txt"))
        run = session(args, args.stand_in, directory, b"report\n", ["--no-sandbox"])
        check(run.returncode == 0 and expected in run.stderr,
              "%s: status %d, %r" % (name, run.returncode, run.stderr))


def connected_pair():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    player = socket.create_connection(listener.getsockname())
    served, _ = listener.accept()
    listener.close()
    return player, served


def deadlines(args, sessions):
    """A player who never closes cannot stretch a session past its deadline
    (the closing wait included); a silent player is cut off as idle."""
    cases = [
        (["--timeout", "1"], b"hang\n", b"ran out of time (1 s)", 4.5),
        (["--timeout", "30", "--idle", "1"], b"", b"player idle for 1 s", 20),
    ]
    for extra, line, expected, most in cases:
        player, served = connected_pair()
        with player, served:
            player.sendall(line)
            start = time.monotonic()
            run = session(args, args.stand_in, sessions, None, extra, stdin=served, stdout=served)
            took = time.monotonic() - start
            check(expected in run.stderr and took < most,
                  "%s: %.1f s, %r" % (extra, took, run.stderr))


def runner_killed(args, sessions):
    """No kiosk outlives its runner."""
    for extra in ([], ["--no-sandbox"]):
        runner = subprocess.Popen([args.session] + extra + ["--", args.stand_in], cwd=sessions,
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        runner.stdin.write(b"hang\n")
        runner.stdin.flush()
        deadline = time.monotonic() + 10
        while not stand_in_processes(args.stand_in) and time.monotonic() < deadline:
            time.sleep(0.05)
        runner.send_signal(signal.SIGKILL)
        runner.wait()
        runner.stdin.close()
        check(gone(args.stand_in), "%s: the kiosk outlived its runner" % extra)


def probe_leaves_nothing(args, work):
    """A probed kiosk's detached child dies with the probe, sandboxed or not."""
    for extra in ([], ["--no-sandbox"]):
        run = subprocess.run([args.session, "--probe"] + extra + ["--", args.stand_in], cwd=work,
                             capture_output=True, timeout=60)
        check(run.returncode == 0, "%s: the stand-in answers the probe: %r"
              % (extra, run.stderr[:200]))
        check(gone(args.stand_in, patience=2), "%s: a process of the probe was left behind"
              % extra)


def sandbox_works(args, sessions):
    run = session(args, args.stand_in, sessions, b"report\n")
    return run.returncode == 0 and b"fd 2" in run.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--session", required=True)
    parser.add_argument("--stand-in", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        # Copies the sessions' user can reach, wherever the build lies (a
        # checkout under a directory of mode 0700, say).
        for name in ("stand_in", "session"):
            program = os.path.realpath(getattr(args, name))
            copy = os.path.join(work, os.path.basename(program))  # the stand-in reads its name
            shutil.copy(program, copy)
            setattr(args, name, copy)
        sessions = os.path.join(work, "sessions")
        os.mkdir(sessions)
        os.chmod(sessions, 0o777)
        with open(os.path.join(sessions, "flag.txt"), "w") as f:
            f.write("flag\n")
        if not sandbox_works(args, sessions):
            print("namespaces cannot be made here: skipped")
            return SKIPPED
        escape_table(args, work, sessions)
        inheritance(args, sessions)
        flag_files(args, work)
        deadlines(args, sessions)
        runner_killed(args, sessions)
        probe_leaves_nothing(args, work)
    print("kiosk-session: no escape from a session, and every session bounded")
    return 0


if __name__ == "__main__":
    sys.exit(main())
