#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

The seeds come from the test fixtures (tests/circuit/fixtures, circuits/) and
stay small: the fuzzers grow their own corpora in the build directory, and
scripts/fuzz copies these seeds there first. Deterministic; run from anywhere:
python3 make_corpus.py
"""
import base64
import gzip
import hashlib
import os
import random
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FIXTURES = os.path.join(ROOT, "tests", "circuit", "fixtures")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def pickles():
    names = [f"circuit_{shape}_loadable_p{p}.pkl"
             for shape in ("dict", "tuple", "objects", "sets", "shared", "bytes_keys")
             for p in (0, 2, 4)]
    names += ["circuit_dict_default_p4.pkl", "values_p0.pkl", "values_p2.pkl", "values_p4.pkl"]
    seeds = [fixture(n) for n in names]
    with open(os.path.join(ROOT, "circuits", "demo.pkl"), "rb") as f:
        seeds.append(f.read())
    return seeds


def member(data, flags=0, name=b"", comment=b"", extra=b""):
    """One gzip member with the chosen optional header fields."""
    header = bytearray(b"\x1f\x8b\x08" + bytes([flags]) + struct.pack("<I", 0) + b"\x00\x03")
    if flags & 4:
        header += struct.pack("<H", len(extra)) + extra
    if flags & 8:
        header += name + b"\x00"
    if flags & 16:
        header += comment + b"\x00"
    if flags & 2:
        header += struct.pack("<H", zlib.crc32(bytes(header)) & 0xFFFF)
    body = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = body.compress(data) + body.flush()
    trailer = struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
    return bytes(header) + deflated + trailer


def members():
    small = pickles()[:4]
    return [
        member(small[0]),
        member(small[1], flags=2 | 4 | 8 | 16, name=b"circuit.pkl", comment=b"c", extra=b"ab\x00\x01"),
        member(small[2], flags=0xE0 | 1),
        member(b"") + member(b"second"),
        gzip.compress(small[3], mtime=0),
        member(small[0])[:-3],
    ]


def texts():
    seeds = [base64.b64encode(m) for m in members()[:4]]
    seeds.append(base64.b64encode(members()[0]).rstrip(b"="))
    seeds += [b"", b"QQ", b"QUI=", b"SGVsbG8s\nIHdvcmxkIQ==", b"QUJD=A"]
    return seeds


def lines():
    return [
        b"1234567890123456\n",
        b"+123456789012345\n",
        b" \t0000000000000042 \r\n",
        "\u00a01234567890123456\u3000\n".encode(),
        "\u200b1234567890123456\n".encode(),
        b"123\n12345678901234567\n\n",
        b"1234-5678-901234\n-123456789012345\n",
        ("\u00e9" * 8 + "\n").encode(),
        b"caf\xe9\n",
        b"1234567890123456",
    ]


def plain_pickles():
    seeds = [fixture(f"circuit_plain_p{p}.pkl") for p in range(1, 6)]
    with open(os.path.join(ROOT, "circuits", "demo.pkl"), "rb") as f:
        seeds.append(f.read())
    return seeds


def eval_seeds():
    rng = random.Random(8)
    return [bytes(rng.randrange(256) for _ in range(n)) for n in (16, 64, 200, 600, 1200)]


def netlists():
    return [
        b"aag 3 2 0 1 1\n2\n4\n7\n6 2 4\n",
        b"aag 10 2 0 1 2\n2\n4\n20\n20 19 2\n18 2 4\ni0 a\nc\ncomment\n",
        b"aig 3 2 0 1 1\n7\n\x02\x02",
        b".model m\n.inputs a b c\n.outputs y\n.names a b c y\n1-0 1\n-11 1\n"
        b".names a b x\n10 1\n01 1\n.end\n",
        b".model m\n.inputs a \\\n b\n.outputs y\n.names x b y\n11 0\n.names a x\n0 1\n"
        b".names one\n1\n.end\n",
        # 65 inputs, the first output reading the first two alone; an
        # annotation of timing and a don't-care network, both left out.
        b".model w\n.inputs " + b" ".join(b"x%d" % i for i in range(65)) +
        b"\n.outputs y z\n.input_arrival x0 1 1\n.names x0 x1 y\n11 1\n.names x64 z\n1 1\n"
        b".exdc\n.names x0 y\n1 1\n.end\n",
        b"aag 66 65 0 1 1\n" + b"".join(b"%d\n" % (2 * i) for i in range(1, 66)) +
        b"132\n132 2 131\n",
    ]


def write(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()
        with open(os.path.join(directory, name), "wb") as f:
            f.write(seed)


def main():
    write("fuzz_circuit_pickle", pickles())
    write("fuzz_gzip_member", members())
    write("fuzz_unpack_text", texts())
    write("fuzz_pin_line", lines())
    write("fuzz_eval_differential", eval_seeds())
    write("fuzz_plain_circuit_reader", plain_pickles())
    write("fuzz_netlist_file", netlists())


if __name__ == "__main__":
    main()
