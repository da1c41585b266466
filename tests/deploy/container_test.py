#!/usr/bin/env python3
"""Proves the container image of deploy/Containerfile serves a session. With
podman or docker running, builds the image and plays the kiosk in a
container with the flag mounted. Elsewhere (some machines refuse to run
containers), builds the kiosk, assembles the image's root
filesystem with deploy/container-rootfs as the build stage does, checks that
it holds nothing but the programs, and serves a session from it under chroot
as the image's user, entry point and working directory. Exits 77 (skipped)
with no engine and no root."""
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


def play(port, pin):
    with connect(port, patience=60) as c:
        c.sendall(wrong_pin(pin).encode() + b"\n" + pin.encode() + b"\n")
        c.shutdown(socket.SHUT_WR)
        got = read_to_end(c)
    expected = PROMPT + WRONG + PROMPT + FLAG + b"\n"
    check(got == expected, "the whole transcript, got %r" % got)


def working_engine():
    for engine in ("podman", "docker"):
        path = shutil.which(engine)
        if path and subprocess.run([path, "info"], capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=60).returncode == 0:
            return path
    return None


def with_engine(engine, source, work, pin, image):
    flag = os.path.join(work, "flag.txt")
    with open(flag, "wb") as f:
        f.write(FLAG + b"\n")
    os.chmod(flag, 0o444)
    subprocess.run([engine, "build", "-f", os.path.join(source, "deploy/Containerfile"),
                    "-t", image.tag, source], check=True, stdin=subprocess.DEVNULL, timeout=1700)
    port = free_port()
    name = "kiosk-test-%d" % port
    subprocess.run([engine, "run", "-d", "--rm", "--read-only", "--name", name,
                    "-p", "127.0.0.1:%d:%d" % (port, image.port),
                    "-v", flag + ":" + image.workdir + "/flag.txt:ro", image.tag],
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


def with_chroot(source, work, pin, image):
    build = os.path.join(work, "build")
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DKIOSK_BUILD_TESTS=OFF",
                    "-DKIOSK_BUILD_TOOLS=OFF"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=300)
    subprocess.run(["cmake", "--build", build, "--target", "kiosk", "kiosk-session"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=1200)
    rootfs = os.path.join(work, "rootfs")
    shutil.rmtree(rootfs, ignore_errors=True)
    subprocess.run([os.path.join(source, "deploy/container-rootfs"), build, rootfs],
                   check=True, stdin=subprocess.DEVNULL, timeout=60)

    files = image_files(rootfs)
    programs = ["kiosk/kiosk", "kiosk/kiosk-session", "usr/bin/tcpsvd"]
    libraries = [f for f in files if f not in programs]
    check(all(p in files for p in programs), "the programs are in the image: %s" % files)
    check(all(re.match(r"(usr/)?lib(64|/x86_64-linux-gnu|/aarch64-linux-gnu)?/.*\.so", f)
              for f in libraries), "nothing but the programs and the libraries they load: %s" % files)
    workdir = os.path.join(rootfs, image.workdir.lstrip("/"))
    check(os.listdir(workdir) == [], "the sessions' directory is empty: no flag built in")

    # The flag as a container engine would mount it.
    with open(os.path.join(workdir, "flag.txt"), "wb") as f:
        f.write(FLAG + b"\n")
    os.chmod(os.path.join(workdir, "flag.txt"), 0o444)
    port = free_port()
    command = [("127.0.0.1" if word == "0" else str(port) if word == str(image.port) else word)
               for word in image.entrypoint] + image.cmd
    uid, gid = (int(n) for n in image.user.split(":"))

    def enter():
        os.chroot(rootfs)
        os.chdir(image.workdir)
        os.setgroups([])
        os.setgid(gid)
        os.setuid(uid)

    log_path = os.path.join(work, "server.log")
    with open(log_path, "wb") as log:
        server = subprocess.Popen(command, preexec_fn=enter, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=log, env={})
    try:
        play(port, pin)
    finally:
        server.terminate()
        server.wait(10)
    with open(log_path, "rb") as log:
        text = log.read()
    check(b": status 0, flag revealed, " in text, "the session's line in the log: %r" % text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--pin", required=True)
    args = parser.parse_args()
    image = Image(os.path.join(args.source, "deploy/Containerfile"))
    os.makedirs(args.work, exist_ok=True)
    engine = working_engine()
    if engine:
        with_engine(engine, args.source, args.work, args.pin, image)
        print("built the image with %s and played a session in a container" % engine)
    elif os.geteuid() == 0 and shutil.which("tcpsvd"):
        with_chroot(args.source, args.work, args.pin, image)
        print("no container engine runs here: the image's root filesystem served a session "
              "under chroot")
    else:
        print("no container engine runs here and chroot needs root: skipped")
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
