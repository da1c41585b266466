#!/usr/bin/env python3
"""scripts/skip-reasons names each skipped test of a CTest JUnit report with
the reason the test gave: for each kind of test case, the line it prints (or
none), and its refusal of a file that is no such report."""
import argparse
import os
import subprocess
import sys
import tempfile

GTEST_OUTPUT = """Running main() from gtest_main.cc
[ RUN      ] PoolTest.Poisons
tests/circuit/pool_test.cc:92: Skipped
poisoning needs the address sanitizer
[  SKIPPED ] PoolTest.Poisons (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] PoolTest.Poisons
"""

# (case, the test case's element, the line expected or None)
CASES = [
    ("a GoogleTest skip", '<testcase name="PoolTest.Poisons" status="notrun">'
     '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/><system-out>%s</system-out></testcase>'
     % GTEST_OUTPUT, "PoolTest.Poisons: poisoning needs the address sanitizer"),
    ("a GoogleTest skip of two lines", '<testcase name="A.B" status="notrun"><skipped/>'
     '<system-out>a.cc:3: Skipped\nABC is absent\ncompared on samples\n[  SKIPPED ] A.B (0 ms)\n'
     '</system-out></testcase>', "A.B: ABC is absent; compared on samples"),
    ("a GoogleTest skip without a message", '<testcase name="A.C" status="notrun">'
     '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>'
     '<system-out>a.cc:4: Skipped\n\n[  SKIPPED ] A.C (0 ms)\n</system-out></testcase>',
     "A.C: no reason given (SKIP_REGULAR_EXPRESSION_MATCHED)"),
    ("a script's skip status", '<testcase name="deploy.serve" status="notrun">'
     '<skipped message="SKIP_RETURN_CODE=77"/><system-out>checking\n'
     'tcpsvd is not installed: skipped\n\n</system-out></testcase>',
     "deploy.serve: tcpsvd is not installed"),
    ("a skip that printed nothing", '<testcase name="deploy.quiet" status="notrun">'
     '<skipped message="SKIP_RETURN_CODE=77"/></testcase>',
     "deploy.quiet: no reason given (SKIP_RETURN_CODE=77)"),
    ("markup in the output", '<testcase name="x" status="notrun"><skipped/>'
     '<system-out>needs &lt;podman&gt; &amp; a network: skipped</system-out></testcase>',
     "x: needs <podman> & a network"),
    ("a test that passed saying skipped", '<testcase name="ok" status="run">'
     '<system-out>3 cases skipped\n</system-out></testcase>', None),
    ("a test that failed", '<testcase name="bad" status="fail"><failure message="Failed"/>'
     '<system-out>[  SKIPPED ] nothing\n</system-out></testcase>', None),
]


def run(script, report):
    with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as f:
        f.write(report)
    try:
        return subprocess.run([script, f.name], capture_output=True, text=True)
    finally:
        os.unlink(f.name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    script = os.path.join(parser.parse_args().source, "scripts/skip-reasons")
    failures = 0
    # Every case in one report, as CTest writes it: the lines come in its order.
    report = '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="t">%s</testsuite>\n' % "".join(
        element for _, element, _ in CASES)
    expected = "".join(line + "\n" for _, _, line in CASES if line is not None)
    out = run(script, report)
    if out.returncode != 0 or out.stdout != expected:
        print("one report of every case: status %d, got\n%s\nexpected\n%s\nstderr %r" %
              (out.returncode, out.stdout, expected, out.stderr))
        failures += 1
    out = run(script, "Test project /build\n100% tests passed\n")
    if out.returncode != 2 or out.stdout or "skip-reasons" not in out.stderr:
        print("a file that is no report: status %d, stdout %r, stderr %r" %
              (out.returncode, out.stdout, out.stderr))
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
