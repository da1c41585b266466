#!/usr/bin/env python3
"""scripts/build-dir keeps the demo's scripts off a build directory that a
deployer configured around another circuit: for each configuration of DIR, the
directory it answers and whether it says why."""
import argparse
import os
import subprocess
import sys
import tempfile

# (case, the cache's circuit entries or None for no cache, demo expected in DIR)
CASES = [
    ("not configured yet", None, True),
    ("configured for the demo", "KIOSK_CIRCUIT_PICKLE:FILEPATH=\nKIOSK_CIRCUIT_TEXT:FILEPATH=\n", True),
    ("the demo pickle named", "KIOSK_CIRCUIT_PICKLE:FILEPATH={source}/circuits/demo.pkl\n", True),
    ("the demo pickle by a relative path", "KIOSK_CIRCUIT_PICKLE:FILEPATH=circuits/../circuits/demo.pkl\n",
     True),
    ("the demo forced in", "KIOSK_CIRCUIT_FORCE:BOOL=ON\nKIOSK_CIRCUIT_PICKLE:FILEPATH=\n", True),
    ("a deployer's pickle", "KIOSK_CIRCUIT_PICKLE:FILEPATH=/srv/circuit.pkl\n", False),
    ("a relative deployer's pickle", "KIOSK_CIRCUIT_PICKLE:FILEPATH=circuit.pkl\n", False),
    ("a ready text", "KIOSK_CIRCUIT_PICKLE:FILEPATH=\nKIOSK_CIRCUIT_TEXT:FILEPATH=/srv/c.txt\n", False),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    source = os.path.realpath(parser.parse_args().source)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for n, (case, cache, demo_here) in enumerate(CASES):
            build = os.path.join(work, "build%d" % n)
            if cache is not None:
                os.makedirs(build)
                with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
                    f.write("CMAKE_BUILD_TYPE:STRING=Release\n" + cache.format(source=source))
            run = subprocess.run([os.path.join(source, "scripts/build-dir"), build + "/"],
                                 capture_output=True, text=True)
            expected = build if demo_here else build + "-demo"
            said = "not the demo circuit" in run.stderr
            if run.returncode != 0 or run.stdout != expected + "\n" or said == demo_here:
                print("%s: got %r, status %d, stderr %r; expected %s" %
                      (case, run.stdout, run.returncode, run.stderr, expected))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
