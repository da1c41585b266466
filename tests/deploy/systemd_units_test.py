#!/usr/bin/env python3
"""Checks deploy/systemd with systemd-analyze verify, in a root of its own
that holds the units where an administrator installs them, the programs
their ExecStart names, and the distribution's own units they depend on: any
complaint (an unknown setting, a missing program) fails. Exits 77 (skipped)
where systemd-analyze is absent."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
SYSTEM_UNITS = ["/usr/lib/systemd/system", "/lib/systemd/system"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--units", required=True)
    parser.add_argument("--kiosk", required=True)
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    analyze = shutil.which("systemd-analyze")
    system_units = next((d for d in SYSTEM_UNITS if os.path.isdir(d)), None)
    if analyze is None or system_units is None:
        print("systemd-analyze or the system's units are absent: skipped")
        return SKIPPED

    units = sorted(os.listdir(args.units))
    with tempfile.TemporaryDirectory() as root:
        shutil.copytree(system_units, os.path.join(root, "usr/lib/systemd/system"),
                        symlinks=True)
        installed = os.path.join(root, "etc/systemd/system")
        os.makedirs(installed)
        for unit in units:
            shutil.copy(os.path.join(args.units, unit), installed)
        programs = os.path.join(root, "usr/local/lib/kiosk")
        os.makedirs(programs)
        shutil.copy(args.kiosk, os.path.join(programs, "kiosk"))
        shutil.copy(args.server, os.path.join(programs, "kiosk-server"))
        run = subprocess.run([analyze, "verify", "--root=" + root, "--man=no"] +
                             ["/etc/systemd/system/" + unit for unit in units],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=50)
    if run.returncode != 0 or run.stderr.strip() or run.stdout.strip():
        print("systemd-analyze verify %s: status %d\n%s%s" %
              (" ".join(units), run.returncode, run.stdout, run.stderr))
        return 1
    print("systemd-analyze verify: %s hold no complaint" % ", ".join(units))
    return 0


if __name__ == "__main__":
    sys.exit(main())
