#!/usr/bin/env python3
"""Proves the container image of deploy/Containerfile serves a session. Where
podman or docker can run a container (a trivial one is run first, so that an
engine that cannot is not taken for a Containerfile that fails), builds the
image and plays the kiosk in a container with the flag mounted. Elsewhere,
builds the kiosk, assembles the image's root filesystem with
deploy/container-rootfs as the build stage does, checks that it holds nothing
but the programs, and serves a session from it under chroot as the image's
user, entry point and working directory, saying why. Either way: the build's
probe refuses a memory limit too small with the figure a session needs, and
the container stops at once on a flag its user cannot read; the README gives
the Containerfile's own podman lines. Exits 77
(skipped) with no engine and no root."""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from containerfile import Image  # noqa: E402
from kiosk_client import (PROMPT, WRONG, check, connect, free_port, read_to_end,  # noqa: E402
                          wrong_pin)

SKIPPED = 77
FLAG = b"flag from a mounted file"
PROBE_REFUSAL = re.compile(rb"a session of this circuit needs (\d+) MB .*--build-arg MEMORY=N")
UNREADABLE_FLAG = b"is not readable by uid 65534"


def play(port, pin):
    with connect(port, patience=60) as c:
        c.sendall(wrong_pin(pin).encode() + b"\n" + pin.encode() + b"\n")
        c.shutdown(socket.SHUT_WR)
        got = read_to_end(c)
    expected = PROMPT + WRONG + PROMPT + FLAG + b"\n"
    check(got == expected, "the whole transcript, got %r" % got)


def write_flag(path, mode):
    with open(path, "wb") as f:
        f.write(FLAG + b"\n")
    os.chmod(path, mode)


def working_engine(image):
    """The first engine that runs a trivial container, else None and why."""
    reasons = []
    for engine in ("podman", "docker"):
        path = shutil.which(engine)
        if not path:
            continue
        trial = subprocess.run([path, "run", "--rm", image.base, "true"], capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=600)
        if trial.returncode == 0:
            return path, None
        said = trial.stderr.decode(errors="replace").strip().splitlines()
        reasons.append("%s cannot run a container here (%s)" %
                       (engine, said[0] if said else "status %d" % trial.returncode))
    return None, "; ".join(reasons) or "no container engine (podman, docker) is installed"


def with_engine(engine, source, work, pin, image):
    build = [engine, "build", "-f", os.path.join(source, "deploy/Containerfile"), "-t", image.tag]
    small = subprocess.run(build[:-2] + ["--build-arg", "MEMORY=1", source],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=1700)
    check(small.returncode != 0 and PROBE_REFUSAL.search(small.stdout + small.stderr),
          "a build whose sessions do not fit says what they need: %r" % small.stderr[-2000:])
    subprocess.run(build + [source], check=True, stdin=subprocess.DEVNULL, timeout=1700)

    flag = os.path.join(work, "flag.txt")
    mount = flag + ":" + image.workdir + "/flag.txt:ro"
    write_flag(flag, 0o600)
    refused = subprocess.run([engine, "run", "--rm", "--read-only", "-v", mount, image.tag],
                             capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    check(refused.returncode == 1 and UNREADABLE_FLAG in refused.stderr,
          "a flag that the image's user cannot read stops the container: %r" % refused.stderr)

    write_flag(flag, 0o444)
    port = free_port()
    name = "kiosk-test-%d" % port
    subprocess.run([engine, "run", "-d", "--rm", "--read-only", "--name", name,
                    "-p", "127.0.0.1:%d:%d" % (port, image.port), "-v", mount, image.tag],
                   check=True, stdin=subprocess.DEVNULL, timeout=60)
    try:
        play(port, pin)
    finally:
        subprocess.run([engine, "rm", "-f", name], capture_output=True, timeout=60)


def image_files(rootfs):
    found = []
    for directory, _, files in os.walk(rootfs):
        found += [os.path.relpath(os.path.join(directory, f), rootfs) for f in files]
    return sorted(found)


def assemble(source, work, image):
    """The image's root filesystem, as the build stage makes and probes it."""
    build = os.path.join(work, "build")
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DKIOSK_BUILD_TESTS=OFF",
                    "-DKIOSK_BUILD_TOOLS=OFF"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=300)
    subprocess.run(["cmake", "--build", build, "--target", "kiosk", "kiosk-server", "kiosk-session",
                    "kiosk-container"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=1200)
    rootfs = os.path.join(work, "rootfs")
    shutil.rmtree(rootfs, ignore_errors=True)
    subprocess.run([os.path.join(source, "deploy/container-rootfs"), build, rootfs],
                   check=True, stdin=subprocess.DEVNULL, timeout=60)

    probe = os.path.join(source, "deploy/container-probe")
    small = subprocess.run([probe, rootfs, "1"], capture_output=True, timeout=300)
    found = PROBE_REFUSAL.search(small.stderr)
    check(small.returncode == 1 and found and int(found.group(1)) > 1,
          "the probe under 1 MB says what a session needs: %r" % small.stderr)
    subprocess.run([probe, rootfs, image.memory], check=True, timeout=300)
    return rootfs


def with_chroot(source, work, pin, image):
    rootfs = assemble(source, work, image)
    files = image_files(rootfs)
    programs = ["kiosk/kiosk", "kiosk/kiosk-container", "kiosk/kiosk-server",
                "kiosk/kiosk-session"]
    libraries = [f for f in files if f not in programs]
    check(all(p in files for p in programs), "the programs are in the image: %s" % files)
    check(all(re.match(r"(usr/)?lib(64|/x86_64-linux-gnu|/aarch64-linux-gnu)?/.*\.so", f)
              for f in libraries), "nothing but the programs and the libraries they load: %s" % files)
    workdir = os.path.join(rootfs, image.workdir.lstrip("/"))
    check(os.listdir(workdir) == [], "the sessions' directory is empty: no flag built in")

    port = free_port()
    entrypoint = list(image.entrypoint)
    entrypoint[entrypoint.index("--port") + 1] = str(port)
    command = entrypoint + ["--bind", "127.0.0.1"] + image.cmd
    uid, gid = (int(n) for n in image.user.split(":"))

    def enter():
        os.chroot(rootfs)
        os.chdir(image.workdir)
        os.setgroups([])
        os.setgid(gid)
        os.setuid(uid)

    def start(log, words=command):
        return subprocess.Popen(words, preexec_fn=enter, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT,
                                env={"KIOSK_SESSION_MEMORY": image.memory})

    # The flag as a container engine would mount it: first as only root reads it.
    flag = os.path.join(workdir, "flag.txt")
    write_flag(flag, 0o600)
    refused = start(subprocess.PIPE)
    try:
        out, _ = refused.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        refused.kill()
        out = refused.communicate()[0] + b" (still serving after 60 s)"
    check(refused.returncode == 1 and UNREADABLE_FLAG in out,
          "a flag that the image's user cannot read stops the container: %r" % out)

    write_flag(flag, 0o444)
    # No namespaces can be made in a chroot: without --allow-landlock the
    # server refuses to start, naming the option.
    strict = start(subprocess.PIPE, [word for word in command if word != "--allow-landlock"])
    out, _ = strict.communicate(timeout=60)
    check(strict.returncode == 1 and b"(--allow-landlock)" in out and b"serving" not in out,
          "without namespaces and without --allow-landlock, refused: %r" % out)
    log_path = os.path.join(work, "server.log")
    with open(log_path, "wb") as log:
        server = start(log)
    try:
        play(port, pin)
    finally:
        server.terminate()
        server.wait(10)
    with open(log_path, "rb") as log:
        text = log.read()
    check(b": status 0, flag revealed, " in text, "the session's line in the log: %r" % text)
    check(b"; Landlock ABI " in text, "the start line names Landlock: %r" % text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--pin", required=True)
    args = parser.parse_args()
    image = Image(os.path.join(args.source, "deploy/Containerfile"))
    with open(os.path.join(args.source, "README.md")) as f:
        readme = [line.strip() for line in f]
    check(len(image.commands) == 2 and all(c in readme for c in image.commands),
          "the README gives the Containerfile's podman build and run lines: %s" % image.commands)
    os.makedirs(args.work, exist_ok=True)
    engine, why_not = working_engine(image)
    if engine:
        with_engine(engine, args.source, args.work, args.pin, image)
        print("built the image with %s and played a session in a container" % engine)
    elif os.geteuid() == 0:
        print("%s: the image's root filesystem serves under chroot instead" % why_not)
        with_chroot(args.source, args.work, args.pin, image)
        print("the image's root filesystem served a session under chroot")
    else:
        print("%s, and chroot needs root: skipped" % why_not)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
