#!/usr/bin/env python3
"""The container image of deploy/Containerfile, built and served by a real
engine, never reaching a registry: the image is the root filesystem that
deploy/container-rootfs assembles from the build (checked to hold the
programs and their libraries, nothing else), copied into an image FROM
scratch. The probe refuses a memory limit too small with the figure a
session needs. Then with podman (build --isolation chroot --network host,
run --runtime runc --cgroup-manager cgroupfs and the ulimits this kind of
machine needs): a flag the image's user cannot read stops the container
with a message; served, the container logs its start line before any
session, a player answers the proof of work with deploy/kiosk-pow-solve and
gets the flag, the image's HEALTHCHECK passes through the health secret (a
health session in the log), and the metrics port counts both. Every
container and image it made is removed, even on failure. Exits 77 (skipped),
saying why, where no engine can run a container; the README gives the
Containerfile's commands."""
import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from containerfile import Image  # noqa: E402
from kiosk_client import PROMPT, check, read_to_end  # noqa: E402

SKIPPED = 77
FLAG = b"flag from a mounted file"
SECRET = b"health-secret-of-the-container-test"
PROBE_REFUSAL = re.compile(rb"a session of this circuit needs (\d+) MB .*--build-arg MEMORY=N")
UNREADABLE_FLAG = b"is not readable by uid 65534"
PROGRAMS = ["kiosk/kiosk", "kiosk/kiosk-container", "kiosk/kiosk-health", "kiosk/kiosk-server",
            "kiosk/kiosk-session"]
# What this kind of machine needs of the engine (no systemd, no cgroup
# delegation, a low hard limit on descriptors).
RUN = ["--runtime", "runc", "--cgroup-manager", "cgroupfs", "--ulimit", "nofile=1024:1024",
       "--ulimit", "nproc=4096:4096"]
BUILD = ["--format", "docker", "--isolation", "chroot", "--network", "host"]
PATIENCE = 60
STEPS = 20


def image_files(rootfs):
    found = []
    for directory, _, files in os.walk(rootfs):
        found += [os.path.relpath(os.path.join(directory, f), rootfs) for f in files]
    return sorted(found)


def assemble(source, build, work, image):
    """The image's root filesystem, checked and probed."""
    rootfs = os.path.join(work, "rootfs")
    shutil.rmtree(rootfs, ignore_errors=True)
    subprocess.run([os.path.join(source, "deploy/container-rootfs"), build, rootfs],
                   check=True, stdin=subprocess.DEVNULL, timeout=60)
    files = image_files(rootfs)
    libraries = [f for f in files if f not in PROGRAMS]
    check(all(p in files for p in PROGRAMS), "the programs are in the image: %s" % files)
    check(all(re.match(r"(usr/)?lib(64|/x86_64-linux-gnu|/aarch64-linux-gnu)?/.*\.so", f)
              for f in libraries), "nothing but the programs and their libraries: %s" % files)
    check(os.listdir(os.path.join(rootfs, image.workdir.lstrip("/"))) == [],
          "the sessions' directory is empty: no flag built in")

    probe = os.path.join(source, "deploy/container-probe")
    small = subprocess.run([probe, rootfs, "1"], capture_output=True, timeout=300)
    found = PROBE_REFUSAL.search(small.stderr)
    check(small.returncode == 1 and found and int(found.group(1)) > 1,
          "the probe under 1 MB says what a session needs: %r" % small.stderr)
    subprocess.run([probe, rootfs, image.memory], check=True, timeout=300)
    return rootfs


class Engine:
    """podman, and everything it made here, removed at the end."""

    def __init__(self, path, tag):
        self.path, self.tag, self.containers = path, tag, []

    def run(self, *words, timeout=PATIENCE):
        return subprocess.run([self.path] + list(words), capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout)

    def container(self, name, mounts, args, detach=True):
        self.containers.append(name)
        return self.run("run", *(["-d"] if detach else []), "--name", name, "--read-only", *RUN,
                        "-p", "127.0.0.1::2323", "-p", "127.0.0.1::9100", *mounts, self.tag, *args)

    def port(self, name, port):
        said = self.run("port", name, "%d/tcp" % port).stdout.decode()
        return int(said.strip().rsplit(":", 1)[1])

    def logs(self, name):
        done = self.run("logs", name)
        return done.stdout + done.stderr

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for name in self.containers:
            self.run("rm", "-f", name)
        self.run("rmi", "-f", self.tag)


def wait_for(what, condition):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        check(time.monotonic() < deadline, what)
        time.sleep(0.1)


def play(port, solver, pin):
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as c:
        lines = c.makefile("rb")
        challenge = lines.readline()
        found = re.search(rb"kiosk-pow-solve (v1\.\d+\.[0-9a-f]+) ", challenge)
        check(found, "the proof of work's line: %r" % challenge)
        answer = subprocess.run([sys.executable, solver, found.group(1).decode()],
                                capture_output=True, check=True, timeout=PATIENCE).stdout
        c.sendall(answer + pin.encode() + b"\n")
        c.shutdown(socket.SHUT_WR)
        got = lines.read()
        lines.close()
    check(got == PROMPT + FLAG + b"\n", "the whole transcript, got %r" % got)


def metrics(port):
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as c:
        c.sendall(b"GET /metrics HTTP/1.1\r\n\r\n")
        body = read_to_end(c).partition(b"\r\n\r\n")[2]
    return {m.group(1): float(m.group(2))
            for m in re.finditer(rb"^(\w+) (\S+)$", body, re.MULTILINE)}


def with_engine(engine, source, work, pin, image):
    inspected = json.loads(engine.run("image", "inspect", engine.tag).stdout)[0]
    check((inspected.get("Healthcheck") or {}).get("Test") == ["CMD"] + image.healthcheck,
          "the image keeps its HEALTHCHECK: %r" % inspected.get("Healthcheck"))
    config = inspected["Config"]
    check(config["User"] == image.user and config["Entrypoint"] == image.entrypoint,
          "the image's user and entry point")

    flag = os.path.join(work, "flag.txt")
    health = os.path.join(work, "health")
    os.makedirs(health, exist_ok=True)
    os.chmod(health, 0o755)
    for name, text in (("pin", pin.encode()), ("secret", SECRET)):
        with open(os.path.join(health, name), "wb") as f:
            f.write(text + b"\n")
        os.chmod(os.path.join(health, name), 0o444)
    mounts = ["-v", flag + ":" + image.workdir + "/flag.txt:ro",
              "-v", health + ":/run/kiosk-health:ro"]

    with open(flag, "wb") as f:
        f.write(FLAG + b"\n")
    os.chmod(flag, 0o600)
    refused = engine.container("kiosk-test-refused-%d" % os.getpid(), mounts, [], detach=False)
    check(refused.returncode == 1 and UNREADABLE_FLAG in refused.stderr,
          "a flag that the image's user cannot read stops the container: %r" % refused.stderr)

    os.chmod(flag, 0o444)
    name = "kiosk-test-%d" % os.getpid()
    args = image.cmd + ["--pow", str(STEPS), "--health-secret", "/run/kiosk-health/secret"]
    started = engine.container(name, mounts, args)
    check(started.returncode == 0, "the container starts: %r" % started.stderr)
    wait_for("the start line in podman logs: %r" % engine.logs(name),
             lambda: b"kiosk-server: PID 1 serving " in engine.logs(name))
    check(b"session " not in engine.logs(name), "the start line comes before any session")
    check(re.search(rb"proof of work of %d steps.*metrics on 0\.0\.0\.0:9100" % STEPS,
                    engine.logs(name)), "the start line gives the settings")
    # Under the engine's defaults each session gets namespaces of its own; the
    # start line says which jail runs.
    check(re.search(rb"; namespaces \(mount, PID, UTS, IPC", engine.logs(name)),
          "the sessions are jailed in namespaces of their own: %r" % engine.logs(name))

    play(engine.port(name, image.port), os.path.join(source, "deploy/kiosk-pow-solve"), pin)
    checked = engine.run("healthcheck", "run", name)
    check(checked.returncode == 0, "the image's health check passes: %r" %
          (checked.stdout + checked.stderr))
    wait_for("a health session in the log: %r" % engine.logs(name),
             lambda: re.search(rb"session \d+ \(health check\) 127\.0\.0\.1:\d+ .*flag revealed",
                               engine.logs(name)))
    counted = metrics(engine.port(name, 9100))
    check(counted.get(b"kiosk_sessions_revealed_total") == 2 and
          counted.get(b"kiosk_health_sessions_total") == 1,
          "the metrics count the player's and the health check's sessions: %r" % counted)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--pin", required=True)
    args = parser.parse_args()
    image = Image(os.path.join(args.source, "deploy/Containerfile"))
    check(image.base == "scratch", "the image is built on nothing pulled")
    with open(os.path.join(args.source, "README.md")) as f:
        readme = [line.strip() for line in f]
    check(len(image.commands) == 3 and all(c in readme for c in image.commands),
          "the README gives the Containerfile's commands: %s" % image.commands)
    # Where the image's user passes, wherever the build lies (a checkout
    # under a directory of mode 0700, say).
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        args.work = work
        return with_root(args, image)


def with_root(args, image):
    rootfs = assemble(args.source, args.build, args.work, image)

    engine = shutil.which("podman")
    if not engine:
        print("the image's root filesystem is right; podman is not installed "
              "(scripts/deps container): the engine's part skipped")
        return SKIPPED
    with Engine(engine, "localhost/kiosk-test-%d:%s" % (os.getpid(),
                                                       image.tag.split(":")[1])) as podman:
        # Whether this engine can run a container at all: the image's own
        # entry point, asked for its usage.
        for _ in range(2):  # a second try, for an engine busy with another's work
            built = podman.run("build", *BUILD, "-f",
                               os.path.join(args.source, "deploy/Containerfile"), "-t", podman.tag,
                               rootfs, timeout=300)
            trial = podman.run("run", "--rm", *RUN, podman.tag, "--help") \
                if built.returncode == 0 else built
            if trial.returncode == 0 and b"usage: kiosk-container" in trial.stdout:
                break
        else:
            said = (trial.stderr.decode(errors="replace").strip().splitlines() or ["?"])[-1]
            print("the image's root filesystem is right; podman cannot run a container here "
                  "(%s): the engine's part skipped" % said)
            return SKIPPED
        with_engine(podman, args.source, args.work, args.pin, image)
    print("built the image from deploy/container-rootfs with podman and served it: a player "
          "solved the proof of work, the health check and the metrics passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
