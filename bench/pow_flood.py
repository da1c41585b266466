#!/usr/bin/env python3
"""The proof of work under a flood, in a network namespace of its own (as
root): kiosk-server with --pow STEPS while 64 sources flood it without
solving (each sends wrong answers as fast as it is answered, and holds its
other connections silent until they are cut), and an innocent player from
another source solves with deploy/kiosk-pow-solve; with --silent every
flooding connection is held silent instead. Prints, per try, the
solving time and the time from connecting to the kiosk's prompt; the
target is prompt <= solving + 1 s.

    bench/pow_flood.py --server build/kiosk-server --kiosk build/kiosk [--steps 250] [--tries 10]
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOLVER = os.path.join(HERE, "..", "deploy", "kiosk-pow-solve")
PROMPT = b"Thanks for using the Tobb stop! Please enter your 16-digit PIN: \n"
FLOODERS = 64


def churn(port, source, stop, counts):
    while not stop.is_set():
        try:
            with socket.create_connection(("10.0.0.1", port), timeout=5,
                                          source_address=(source, 0)) as c:
                c.recv(4096)
                c.sendall(b"0\n")
                while c.recv(4096):
                    pass
            counts[0] += 1
        except OSError:
            counts[1] += 1


def hold(port, source, stop, held):
    while not stop.is_set():
        try:
            with socket.create_connection(("10.0.0.1", port), timeout=60,
                                          source_address=(source, 0)) as c:
                held.release()
                while c.recv(4096):  # until the server cuts it off
                    pass
        except OSError:
            time.sleep(0.01)


def innocent(port, tries):
    for _ in range(tries):
        start = time.monotonic()
        with socket.create_connection(("10.0.0.1", port), timeout=60,
                                      source_address=("10.200.0.1", 0)) as c:
            lines = c.makefile("rb")
            word = re.search(rb"(v1\.\d+\.[0-9a-f]+)", lines.readline()).group(1).decode()
            solve_start = time.monotonic()
            answer = subprocess.run([sys.executable, SOLVER, word], capture_output=True,
                                    check=True).stdout
            solving = time.monotonic() - solve_start
            c.sendall(answer)
            got = lines.readline()
            total = time.monotonic() - start
            lines.close()
        print("solving %.3f s, prompt after %.3f s (%.3f s beyond solving)%s" %
              (solving, total, total - solving, "" if got == PROMPT else " NOT THE PROMPT %r" % got))


def inside(args):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for address in ["10.0.0.1", "10.200.0.1"] + ["10.1.%d.1" % k for k in range(FLOODERS)]:
        subprocess.run(["ip", "addr", "add", address + "/8", "dev", "lo"], check=True)
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        kiosk = os.path.join(work, "kiosk")
        shutil.copy(args.kiosk, kiosk)
        directory = os.path.join(work, "dir")
        os.mkdir(directory)
        os.chmod(directory, 0o755)
        with open(os.path.join(directory, "flag.txt"), "w") as f:
            f.write("flag\n")
        os.chmod(os.path.join(directory, "flag.txt"), 0o644)
        log_path = os.path.join(work, "log")
        with open(log_path, "wb") as log:
            server = subprocess.Popen([args.server, "--pow", str(args.steps), "--bind", "10.0.0.1",
                                       "--", kiosk, directory, "0"], stderr=log,
                                      stdin=subprocess.DEVNULL)
        while not re.search(rb"on 10\.0\.0\.1:(\d+) ", open(log_path, "rb").read()):
            time.sleep(0.05)
        port = int(re.search(rb"on 10\.0\.0\.1:(\d+) ", open(log_path, "rb").read()).group(1))
        stop = threading.Event()
        counts = [0, 0]
        threads = []
        held = threading.Semaphore(0)  # released by each connection a holder makes
        holds = 4 if args.silent else 3  # a source's connections held silent
        for k in range(FLOODERS):
            source = "10.1.%d.1" % k
            if not args.silent:
                threads.append(threading.Thread(target=churn, args=(port, source, stop, counts)))
            for _ in range(holds):
                threads.append(threading.Thread(target=hold, args=(port, source, stop, held)))
        for t in threads:
            t.daemon = True
            t.start()
        # The flood is in place once every holder has connected.
        for _ in range(FLOODERS * holds):
            held.acquire(timeout=10)
        begun = time.monotonic()
        innocent(port, args.tries)
        elapsed = time.monotonic() - begun
        print("flood: %d wrong answers answered (%.0f a second), %d failed connections" %
              (counts[0], counts[0] / max(elapsed, 1e-9), counts[1]))
        stop.set()
        server.kill()
        server.wait()
        print("log: %d bytes" % os.path.getsize(log_path))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--kiosk", required=True)
    parser.add_argument("--steps", type=int, default=250)
    parser.add_argument("--tries", type=int, default=10)
    parser.add_argument("--silent", action="store_true",
                        help="every flooding connection held silent (none answered)")
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    args.server, args.kiosk = os.path.abspath(args.server), os.path.abspath(args.kiosk)
    if args.inside:
        return inside(args)
    return subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__),
                           "--inside", "--server", args.server, "--kiosk", args.kiosk,
                           "--steps", str(args.steps), "--tries", str(args.tries)] +
                          (["--silent"] if args.silent else [])).returncode


if __name__ == "__main__":
    sys.exit(main())
