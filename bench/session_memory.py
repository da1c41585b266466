#!/usr/bin/env python3
"""The address space a kiosk session needs, measured.

For random well-formed circuits of several sizes, builds the kiosk with the
circuit built in (KIOSK_CIRCUIT_PICKLE in a build directory of its own), then
finds by bisection the smallest address-space limit (ulimit -v, as
deploy/serve-kiosk sets it) under which a session reaches its first answer.
Prints one line per size: gates, netlist targets, pickle bytes, text bytes,
executable bytes and the limit found, for `kiosk-circuit check`'s estimate.

  bench/session_memory.py --build /tmp/kiosk-mem [--sizes 10000,100000,1000000]
                          [--protocol 4]
"""

import argparse
import os
import pickle
import random
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INPUTS = 64
OPS = ("AND", "XOR", "NOT")
FLAG = b"the measured flag"


def random_circuit(gates, rng):
    """Gate k takes its values from inputs or earlier gates; the last answers."""
    netlist = [[] for _ in range(gates + INPUTS)]
    ops = []
    for k in range(gates):
        op = OPS[rng.randrange(3)]
        ops.append({"op": op})
        for _ in range(1 if op == "NOT" else 2):
            source = gates + rng.randrange(INPUTS) if k < 8 or rng.random() < 0.1 else rng.randrange(k)
            netlist[source].append(k)
    netlist[gates - 1].append(gates + INPUTS)
    return {"gates": ops, "netlist": netlist}


def write_pickle(circuit, path, protocol=4):
    with open(path, "wb") as out:
        pickler = pickle.Pickler(out, protocol=protocol)
        pickler.fast = True  # no memo references, which the kiosk refuses
        pickler.dump(circuit)


def answers_within(kiosk, limit_kb, workdir):
    """Whether the session answers its first PIN, right or wrong."""
    run = subprocess.run(["/bin/sh", "-c", f"ulimit -v {limit_kb}; exec \"$0\"", kiosk],
                         input=b"0000000000000001\n", capture_output=True, cwd=workdir,
                         timeout=600)
    return run.returncode == 0 and (b"Wrong PIN" in run.stdout or FLAG in run.stdout)


def smallest_limit_kb(kiosk, workdir):
    low, high = 1024, 64 << 20  # KB: 1 MB fails, 64 GB holds
    while high - low > 256:
        middle = (low + high) // 2
        if answers_within(kiosk, middle, workdir):
            high = middle
        else:
            low = middle
    return high


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="a build directory for the measured kiosks")
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--protocol", type=int, default=4, help="the pickle protocol, 0 to 4")
    args = parser.parse_args()
    rng = random.Random(1)
    workdir = tempfile.mkdtemp()
    with open(os.path.join(workdir, "flag.txt"), "wb") as flag:
        flag.write(FLAG + b"\n")
    print("gates targets pickle_bytes text_bytes kiosk_bytes limit_kb")
    for gates in (int(size) for size in args.sizes.split(",")):
        circuit = random_circuit(gates, rng)
        path = os.path.join(workdir, f"circuit{gates}.pkl")
        write_pickle(circuit, path, args.protocol)
        subprocess.run(["cmake", "-S", SOURCE, "-B", args.build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DKIOSK_BUILD_TESTS=OFF",
                        f"-DKIOSK_CIRCUIT_PICKLE={path}"], check=True, capture_output=True)
        subprocess.run(["ninja", "-C", args.build, "kiosk"], check=True, capture_output=True)
        kiosk = os.path.join(args.build, "kiosk")
        text = os.path.join(args.build, "tools", "kiosk_builtin_circuit", "circuit.b64")
        targets = sum(len(entry) for entry in circuit["netlist"])
        limit = smallest_limit_kb(kiosk, workdir)
        print(gates, targets, os.path.getsize(path), os.path.getsize(text),
              os.path.getsize(kiosk), limit, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
