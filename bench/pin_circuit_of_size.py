#!/usr/bin/env python3
"""Writes a circuit pickle of about GATES gates that accepts exactly PIN, for
serving a kiosk built around a large circuit (bench/serve_load): each input
bit passes or is inverted to match the PIN, bit 0 then runs through a chain
of an even number of NOT gates, and a tree of AND gates joins all 64 into
the output. Written as the kiosk reads fastest: plain dicts and lists, no
memo.

    bench/pin_circuit_of_size.py GATES PIN FILE
"""
import pickle
import sys


def circuit(gates_wanted, pin):
    zero_bits = [i for i in range(64) if not (pin >> i) & 1]
    chain = max(0, gates_wanted - len(zero_bits) - 63) // 2 * 2
    count = len(zero_bits) + chain + 63
    inputs, output = count, count + 64
    ops = []
    targets = [[] for _ in range(count + 65)]

    def gate(op):
        ops.append({"op": op})
        return len(ops) - 1

    literals = []
    for i in range(64):
        if i in zero_bits:
            inverted = gate("NOT")
            targets[inputs + i].append(inverted)
            literals.append(inverted)
        else:
            literals.append(inputs + i)
    for _ in range(chain):
        link = gate("NOT")
        targets[literals[0]].append(link)
        literals[0] = link
    while len(literals) > 1:
        joined = []
        for a, b in zip(literals[::2], literals[1::2]):
            both = gate("AND")
            targets[a].append(both)
            targets[b].append(both)
            joined.append(both)
        literals = joined + literals[len(joined) * 2:]
    targets[literals[0]].append(output)
    assert len(ops) == count
    return {"gates": ops, "netlist": targets}


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    gates, pin, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    with open(path, "wb") as f:
        writer = pickle.Pickler(f, protocol=4)
        writer.fast = True
        writer.dump(circuit(gates, pin))


if __name__ == "__main__":
    main()
