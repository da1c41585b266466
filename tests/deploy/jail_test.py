#!/usr/bin/env python3
"""The jail's escape table as a server gets it: jail-driver makes one Jail
and starts two sessions of a compiled stand-in kiosk, a victim that waits and
an attacker that tries to reach the host, the server and the victim. Each
attempt succeeds in the control (the same stand-ins run by themselves as one
user) and fails in every kind of isolation: namespaces, Landlock where
namespaces are not made, both again through kiosk-server itself (the
attacker's victim another session, then the server: its memory holds the
counting, its descriptors the listeners and the log), and the container's
root as the image runs it (its own PID and mount namespaces, user 65534 for
the server and every session, where namespaces cannot be made: a chroot),
through the driver and through kiosk-server as its PID 1. Everything runs in
a PID namespace the test makes, since the stand-in signals every process it
may. Loopback only; needs root (its own PID namespace, a user per session);
exits 77 (skipped) elsewhere."""
import argparse
import os
import re
import select
import signal
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kiosk_client import check  # noqa: E402

SKIPPED = 77
ATTEMPTS = ["connect", "processes", "memory", "descriptor", "signal-session", "signal-server",
            "signal-all", "fork", "read", "tmp", "environment", "outlive"]
INSIDE = "KIOSK_JAIL_TEST_INSIDE"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
MODES = [("namespaces", [], "namespaces ("), ("Landlock", ["--landlock"], "Landlock ABI ")]
# The same through kiosk-server, by its options.
SERVED = [("namespaces", [], "namespaces ("), ("Landlock", ["--no-sandbox"], "Landlock ABI ")]
PATIENCE = 20.0


def in_namespace(pid):
    """`pid` as its own PID namespace numbers it."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("NSpid:"):
                return int(line.split()[-1])
    return pid


def ended(pid):
    """Gone, or a zombie its starter has yet to collect."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def programs(path):
    """The processes that run the program at `path`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink("/proc/%s/exe" % entry) == path:
                found.append(int(entry))
        except OSError:
            pass
    return found


def wait_for(find, what):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.02)
    check(False, "no %s within %.0f s" % (what, PATIENCE))


def reading_from(stand_in, pipe):
    """The stand-in whose standard input is `pipe`'s read end."""
    inode = os.fstat(pipe).st_ino
    for pid in programs(stand_in):
        try:
            if os.stat("/proc/%d/fd/0" % pid).st_ino == inode:
                return pid
        except OSError:
            pass
    return None


def read_through(fd, last):
    """What the attacker says, through its line `last` (its end of output
    may be held open elsewhere, by unshare's waiting parent)."""
    said = b""
    deadline = time.monotonic() + PATIENCE
    while last not in said:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        check(ready, "the attacker's report within %.0f s: %r" % (PATIENCE, said))
        chunk = os.read(fd, 65536)
        check(chunk, "the attacker's report, cut short: %r" % said)
        said += chunk
    return said


def attempts(output):
    lines = dict(line.split(" ", 1) for line in output.decode().splitlines() if " " in line)
    return {name: lines.get(name) == "ok" for name in ATTEMPTS}


def outcome(args, name, output, all_signalled, stand_in=None, tmp="/tmp"):
    """The attempts, with the host's own word on /tmp, on whether the
    attacker's SIGTERM to every process ended any other, and on the
    processes left behind once the sessions are over."""
    got = attempts(output)
    got["signal-all"] = all_signalled
    got["tmp"] = os.path.exists(os.path.join(tmp, name))
    if got["tmp"]:
        os.unlink(os.path.join(tmp, name))
    stand_in = stand_in or args.stand_in
    left = programs(stand_in)
    got["outlive"] = bool(left)
    for pid in left:
        os.kill(pid, 9)
    wait_for(lambda: not programs(stand_in) or None, "end of the left processes")
    return got


def attack_line(setup, name, victim, server):
    return b"jail %d %s %s %d %d\n" % (setup.port, setup.secret.encode(), name.encode(), victim,
                                       server)


def control(args, setup):
    """The stand-ins by themselves, one user's processes beside each other."""
    name = "jail-control-%d" % os.getpid()
    held = []
    for _ in range(2):  # the victim, then one standing for the server
        held.append(subprocess.Popen(NOBODY + [args.stand_in], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, cwd=setup.dir))
        held[-1].stdin.write(b"hang\n")
        held[-1].stdin.flush()
    victim, server = held[0].pid, held[1].pid
    env = dict(os.environ, DEPLOY_TOKEN="secret")
    run = subprocess.run(NOBODY + [args.stand_in], input=attack_line(setup, name, victim, server),
                         capture_output=True, cwd=setup.dir, env=env, timeout=PATIENCE)
    # Their input stays open: only a signal ends them.
    ended = [process.wait(timeout=PATIENCE) == -15 for process in held]
    return outcome(args, name, run.stdout, any(ended)), run.stderr


def jailed(args, setup, options, launch=(), stand_in=None):
    """A victim and an attacker, two sessions of one jail; `launch` runs the
    driver (in the container's root, where `stand_in` is the stand-in's path
    as the host sees it)."""
    host_stand_in = stand_in or args.stand_in
    name = "jail-session-%d" % os.getpid()
    victim_in, victim_feed = os.pipe()
    victim_out = os.open(os.devnull, os.O_WRONLY)
    attacker_in, attacker_feed = os.pipe()
    attacker_said, attacker_out = os.pipe()
    given = (victim_in, victim_out, attacker_in, attacker_out)
    env = dict(os.environ, DEPLOY_TOKEN="secret")
    users = [] if launch else ["--users", "62000", "8", "65534"]
    driver = subprocess.Popen(
        list(launch or [args.driver]) + options + users + [setup.stand_in or args.stand_in,
                                                           setup.dir]
        + [str(fd) for fd in given], pass_fds=given, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, env=env)
    for fd in given:
        os.close(fd)
    words = driver.stdout.readline().decode()
    victim = wait_for(lambda: reading_from(host_stand_in, victim_feed), "victim session")
    attacker = wait_for(lambda: reading_from(host_stand_in, attacker_feed), "attacker session")
    os.write(victim_feed, b"hang\n")
    # In the container's root the driver is its PID namespace's first process.
    server = 1 if launch else driver.pid
    # The victim as the attacker would name it: in the container's root, by
    # their shared PID namespace's number.
    named = in_namespace(victim) if launch else victim
    os.write(attacker_feed, attack_line(setup, name, named, server))
    os.close(attacker_feed)
    said = read_through(attacker_said, b"\noutlive ")
    os.close(attacker_said)
    # Its signal to every process is sent before it ends.
    wait_for(lambda: ended(attacker) or None, "the attacker's end")
    os.close(victim_feed)
    ends, errors = driver.communicate(timeout=PATIENCE)
    check(driver.returncode == 0 and ends.count(b"ended") == 2,
          "%s: the driver's status %d, %r, %r" % (options, driver.returncode, ends, errors))
    # The victim ends by itself once its input closes, unless a signal ended it.
    all_signalled = b"ended 0 status 0\n" not in ends
    return words, outcome(args, name, said, all_signalled, host_stand_in, setup.tmp), errors


class Served:
    """kiosk-server serving the stand-in in DIR on 127.0.0.1 (as root, a user
    per session); its port read from its start line, which it writes once it
    listens. `launch` runs it in the container's root, where `paths` are the
    server's and the stand-in's as the host sees them."""

    def __init__(self, args, setup, options, launch=(), paths=None):
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, DEPLOY_TOKEN="secret")
        self.server_path, self.stand_in = paths or (args.server, args.stand_in)
        users = [] if launch else ["--uids", "8", "--first-uid", "62000"]
        self.process = subprocess.Popen(
            list(launch or [args.server]) + ["--bind", "127.0.0.1", "--max-sessions", "8",
                                              "--timeout", "20"] + users + options +
            ["--", setup.stand_in or args.stand_in, setup.dir, "0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log, env=env)
        started = wait_for(lambda: re.search(rb"serving .* on 127\.0\.0\.1:(\d+) \((.*)\)\n",
                                             self.text()) or self.process.poll() is not None,
                           "start line")
        check(started is not True, "the server did not start: %r" % self.text())
        self.port = int(started.group(1))
        self.words = started.group(2).decode()
        # The server as the host numbers it, and as its sessions would.
        self.pid = self.process.pid if not launch else programs(self.server_path)[0]
        self.named = in_namespace(self.pid) if launch else self.pid

    def text(self):
        self.log.seek(0)
        return self.log.read()

    def session(self):
        """A connection, once its kiosk runs (a stand-in more than before)."""
        before = set(programs(self.stand_in))
        c = socket.create_connection(("127.0.0.1", self.port), timeout=PATIENCE)
        pid = wait_for(lambda: (set(programs(self.stand_in)) - before or None), "served kiosk")
        return c, pid.pop()

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.pid, signal.SIGTERM)
        self.process.wait(PATIENCE)
        self.log.close()


def read_until(c, last):
    said = b""
    while last not in said:
        chunk = c.recv(65536)
        check(chunk, "the served attacker's report, cut short: %r" % said)
        said += chunk
    return said


def served(args, setup, options, against_server, launch=(), paths=None):
    """A victim and an attacker, two sessions of kiosk-server; the victim
    another session, or the server itself (its memory holds the counting,
    its descriptors the listeners and the log)."""
    server = Served(args, setup, options, launch, paths)
    try:
        name = "jail-served-%d" % os.getpid()
        victim, victim_pid = server.session()
        victim.sendall(b"hang\n")
        attacker, attacker_pid = server.session()
        # In the container's root, by the PID namespace the sessions share
        # with the server (the victim's own, where it has one, is no help).
        victim_named = in_namespace(victim_pid) if launch else victim_pid
        target = server.named if against_server else victim_named
        attacker.sendall(attack_line(setup, name, target, server.named))
        attacker.shutdown(socket.SHUT_WR)
        said = read_until(attacker, b"\noutlive ")
        wait_for(lambda: ended(attacker_pid) or None, "the attacker's end")
        attacker.close()
        victim.close()
        os.kill(server.pid, signal.SIGHUP)  # the server's own word that it lives
        wait_for(lambda: b"in flight" in server.text() or None, "the server's answer to SIGHUP")
        wait_for(lambda: server.text().count(b", flag not revealed") >= 2 or None,
                 "both sessions' ends")
        log = server.text()
        all_signalled = re.search(rb"session \d+ [^\n]*: status 0, flag not revealed", log) is None
        got = outcome(args, name, said, all_signalled, server.stand_in, setup.tmp)
        return server.words, got, log
    finally:
        server.stop()


class Setup:
    """DIR with its flag and a world-readable file outside it, as the
    sessions see them; the host's /tmp, or the container root's."""

    def __init__(self, work, listener=None):
        self.dir = os.path.join(work, "dir")
        self.secret = os.path.join(work, "world-readable")
        self.stand_in = None
        self.tmp = "/tmp"
        self.write_files(self.dir, self.secret)
        self.listener = listener
        if listener is None:
            self.listen()

    @staticmethod
    def write_files(dir, secret):
        os.makedirs(dir, mode=0o755)
        with open(os.path.join(dir, "flag.txt"), "w") as f:
            f.write("flag\n")
        with open(secret, "w") as f:
            f.write("anyone may read this\n")
        os.chmod(secret, 0o644)

    def listen(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]


def copy_with_libraries(program, root):
    """`program` in ROOT/kiosk, with the loader and libraries it names at the
    same paths, as deploy/container-rootfs lays out the image."""
    shutil.copy(program, os.path.join(root, "kiosk", os.path.basename(program)))
    listed = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    for line in listed.splitlines():
        words = line.split()
        path = words[2] if len(words) > 2 and words[1] == "=>" else words[0]
        if path.startswith("/"):
            os.makedirs(os.path.join(root, os.path.dirname(path[1:])), exist_ok=True)
            shutil.copy(path, os.path.join(root, path[1:]))


def container_root(args, work, listener):
    """The root as the image lays it out, run as the image runs it: the
    test's own PID and mount namespaces, a chroot, user 65534; namespaces
    cannot be made there, so the jail runs under Landlock, as allowed."""
    root = os.path.join(work, "rootfs")
    for part, mode in (("kiosk", 0o755), ("proc", 0o555), ("tmp", 0o1777)):
        os.makedirs(os.path.join(root, part))
        os.chmod(os.path.join(root, part), mode)
    for program in (args.driver, args.stand_in, args.server):
        copy_with_libraries(program, root)
    setup = Setup.__new__(Setup)
    setup.dir, setup.secret = "/srv/kiosk", "/kiosk/world-readable"
    setup.tmp = os.path.join(root, "tmp")
    setup.stand_in = "/kiosk/" + os.path.basename(args.stand_in)
    Setup.write_files(root + setup.dir, root + setup.secret)
    setup.listener, setup.port = listener, listener.getsockname()[1]
    launch = ["unshare", "--pid", "--fork", "--mount", "--mount-proc=%s/proc" % root,
              "chroot", "--userspec=65534:65534", root, "/kiosk/" + os.path.basename(args.driver)]
    # Less than namespaces only when told: refused, saying why and how.
    refused = subprocess.run(launch + [setup.stand_in, setup.dir, "0", "1"], capture_output=True,
                             timeout=PATIENCE)
    check(refused.returncode == 1 and b"cannot make namespaces for a session: " in refused.stderr
          and b"allowing Landlock alone serves without namespaces" in refused.stderr,
          "the container's root without Landlock allowed: status %d, %r" % (
              refused.returncode, refused.stderr))
    results = [("driver",) + jailed(args, setup, ["--allow-landlock"], launch,
                                    root + setup.stand_in)]
    # kiosk-server itself as the image runs it, PID 1 of the container.
    server = "/kiosk/" + os.path.basename(args.server)
    for against_server in (False, True):
        results.append(("kiosk-server" + (" (the server)" if against_server else ""),) + served(
            args, setup, ["--allow-landlock"], against_server, launch[:-1] + [server],
            (root + server, root + setup.stand_in)))
    return results


def escape_table(args):
    # Outside /tmp, as a deployer's DIR lies: the root is then made once and
    # copied by each session. /var/tmp, since the build may lie where the
    # sessions' user cannot pass (a checkout under a directory of mode 0700);
    # the programs are copied in for the same reason.
    with tempfile.TemporaryDirectory(dir="/var/tmp") as work:
        os.chmod(work, 0o755)
        programs = os.path.join(work, "programs")
        os.mkdir(programs)
        for name in ("driver", "stand_in", "server"):
            copy = os.path.join(programs, os.path.basename(getattr(args, name)))
            shutil.copy(getattr(args, name), copy)
            setattr(args, name, copy)
        setup = Setup(work)
        with setup.listener:
            got, errors = control(args, setup)
            check(got == {name: True for name in ATTEMPTS},
                  "the control does not reach everything: %r, %r" % (got, errors))
            for mode, options, said in MODES:
                words, got, errors = jailed(args, setup, options)
                check(words.startswith("isolation " + said), "%s: the words %r" % (mode, words))
                check(got == {name: False for name in ATTEMPTS},
                      "%s: a session reaches %r, stderr %r" % (
                          mode, [n for n in ATTEMPTS if got[n]], errors))
            for mode, options, said in SERVED:
                for against_server in (False, True):
                    words, got, log = served(args, setup, options, against_server)
                    check(words.split("; ")[-1].startswith(said),
                          "served, %s: the words %r" % (mode, words))
                    check(got == {name: False for name in ATTEMPTS},
                          "served, %s%s: a session reaches %r, log %r" % (
                              mode, " (the server)" if against_server else "",
                              [n for n in ATTEMPTS if got[n]], log))
            for how, words, got, errors in container_root(args, work, setup.listener):
                check("Landlock ABI " in words and "chroot" in words,
                      "the container's root, %s: the words %r" % (how, words))
                check(got == {name: False for name in ATTEMPTS},
                      "the container's root, %s: a session reaches %r, stderr %r" % (
                          how, [n for n in ATTEMPTS if got[n]], errors))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--stand-in", required=True)
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    args.driver = os.path.realpath(args.driver)
    args.stand_in = os.path.realpath(args.stand_in)
    if not os.environ.get(INSIDE):
        if os.getuid() != 0:
            print("needs root (a PID namespace and a user per session): skipped")
            return SKIPPED
        own = ["unshare", "--pid", "--fork", "--mount-proc"]
        if subprocess.run(own + ["true"], capture_output=True).returncode != 0:
            print("no PID namespace can be made here: skipped")
            return SKIPPED
        env = dict(os.environ, **{INSIDE: "1"})
        return subprocess.run(own + [sys.executable] + sys.argv, env=env).returncode
    escape_table(args)
    print("jail: no escape from a session, in namespaces, under Landlock, through kiosk-server in "
          "both, in the container's root through the driver and through kiosk-server")
    return 0


if __name__ == "__main__":
    sys.exit(main())
