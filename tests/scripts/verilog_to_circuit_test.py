#!/usr/bin/env python3
"""examples/verilog/verilog-to-circuit without the real toolchain: a copy of
the script in a scratch repository, stand-ins for Yosys and kiosk-circuit
that record being run. Which kiosk-circuit it runs (KIOSK_CIRCUIT, then the
repository's build/, then PATH), what it says when there is none, and the
output names it refuses before running anything."""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

# (case, where kiosk-circuit stands, KIOSK_CIRCUIT set, -o name,
#  expected status, the stand-in that runs or a text of stderr)
CASES = [
    ("KIOSK_CIRCUIT first", ["env", "build", "path"], True, "out.pkl", 0, "env"),
    ("the repository's build before PATH", ["build", "path"], False, "out.pkl", 0, "build"),
    ("PATH last", ["path"], False, "out.pkl", 0, "path"),
    ("none anywhere", [], False, "out.pkl", 1, "build it with scripts/tools, or set KIOSK_CIRCUIT"),
    ("a pickle's name in capitals", ["build"], False, "OUT.PKL", 0, "build"),
    ("no extension", ["build"], False, "out", 0, "build"),
    ("an AIGER name", ["build"], False, "out.aig", 2, "the output is a circuit pickle (.pkl)"),
    ("a BLIF name", ["build"], False, "dir.pkl/out.BLIF", 2, "the output is a circuit pickle"),
]


def stand_in(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, stat.S_IRWXU)


def run_case(source, work, places, with_env, out):
    shutil.rmtree(work, ignore_errors=True)
    script = os.path.join(work, "repo/examples/verilog/verilog-to-circuit")
    os.makedirs(os.path.dirname(script))
    shutil.copy(os.path.join(source, "examples/verilog/verilog-to-circuit"), script)
    record = os.path.join(work, "ran")
    tools = {"env": os.path.join(work, "elsewhere/kiosk-circuit"),
             "build": os.path.join(work, "repo/build/kiosk-circuit"),
             "path": os.path.join(work, "path/kiosk-circuit")}
    for place in places:
        stand_in(tools[place], "echo %s >%s" % (place, record))
    stand_in(os.path.join(work, "bin/yosys"), "exit 0")
    env = {"PATH": os.pathsep.join([os.path.join(work, "bin"), os.path.join(work, "path"),
                                    "/usr/bin", "/bin"])}
    if with_env:
        env["KIOSK_CIRCUIT"] = tools["env"]
    run = subprocess.run([script, "design.v", "-o", out], cwd=work, env=env,
                         capture_output=True, text=True, timeout=60)
    ran = open(record).read().strip() if os.path.exists(record) else None
    return run, ran


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    source = os.path.realpath(parser.parse_args().source)
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for case, places, with_env, out, status, expected in CASES:
            run, ran = run_case(source, os.path.join(scratch, "case"), places, with_env, out)
            good = run.returncode == status and (
                ran == expected if status == 0 else ran is None and expected in run.stderr)
            if not good:
                print("%s: status %d, ran %r, stderr %r" % (case, run.returncode, ran, run.stderr))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
