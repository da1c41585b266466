#!/usr/bin/env python3
"""Keeps scripts/deps and the build from drifting apart: configures the
project as scripts/run (the kiosk alone), scripts/tools, scripts/test (tools
and tests too) and scripts/fuzz do, traces every find_package(... REQUIRED) and
pkg_check_modules(... REQUIRED ...) that the configuration runs, and checks
that a package of the groups those scripts install provides each of them.
Also checks that the README's table of groups names each group's packages."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What each configuration turns on, and the groups its script installs.
CONFIGURATIONS = [
    ("scripts/run", ["-DKIOSK_BUILD_TESTS=OFF", "-DKIOSK_BUILD_TOOLS=OFF"], ["kiosk"]),
    ("scripts/tools", ["-DKIOSK_BUILD_TESTS=OFF", "-DKIOSK_BUILD_TOOLS=ON"],
     ["kiosk", "tools", "serving"]),
    ("scripts/test", ["-DKIOSK_BUILD_TESTS=ON", "-DKIOSK_BUILD_TOOLS=ON"],
     ["kiosk", "tools", "verilog", "serving", "tests"]),
    ("scripts/fuzz", ["-DKIOSK_FUZZ=ON", "-DKIOSK_BUILD_TESTS=OFF", "-DKIOSK_BUILD_TOOLS=OFF",
                      "-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++"],
     ["kiosk", "clang"]),
]
PKG_CONFIG_OPTIONS = {"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                      "NO_CMAKE_ENVIRONMENT_PATH"}


def listed(source, groups):
    """The CMake packages and pkg-config modules that the groups' rows provide."""
    out = subprocess.run([os.path.join(source, "scripts/deps"), "--list", *groups],
                         check=True, capture_output=True, text=True).stdout
    return {fields[2].lower() for fields in map(str.split, out.splitlines()) if len(fields) > 2}


def required_finds(source, options):
    """The names that the configuration looks for with REQUIRED, from its trace."""
    with tempfile.TemporaryDirectory() as build:
        trace = os.path.join(build, "trace.json")
        subprocess.run(["cmake", "-S", source, "-B", os.path.join(build, "b"), "-G", "Ninja",
                        *options, "--trace-expand", "--trace-format=json-v1",
                        "--trace-redirect=" + trace],
                       check=True, capture_output=True)
        names = set()
        with open(trace) as lines:
            for line in lines:
                call = json.loads(line)
                file = call.get("file", "")
                if not file.startswith(source + os.sep) or "REQUIRED" not in call.get("args", []):
                    continue
                command, args = call["cmd"].lower(), call["args"]
                if command == "find_package":
                    names.add(args[0].lower())
                elif command in ("pkg_check_modules", "pkg_search_module"):
                    # The prefix, then options in capitals, then the modules.
                    names.update(re.split(r"[<>=]", a)[0].lower() for a in args[1:]
                                 if a not in PKG_CONFIG_OPTIONS)
        return names


def readme_mismatches(source):
    """Groups whose packages in the README's table differ from scripts/deps."""
    found = []
    with open(os.path.join(source, "README.md")) as readme:
        for line in readme:
            row = re.match(r"\| `(\w+)` \|.*\| ([^|]*) \|$", line.rstrip("\n"))
            if not row:
                continue
            group, packages = row.groups()
            out = subprocess.run([os.path.join(source, "scripts/deps"), "--list", group],
                                 capture_output=True, text=True)
            if out.returncode != 0:
                continue
            listed_packages = {line.split()[0] for line in out.stdout.splitlines()}
            if set(re.findall(r"[\w.+-]+", packages.replace("—", ""))) != listed_packages:
                found.append(group)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    source = os.path.realpath(parser.parse_args().source)
    failures = 0
    for script, options, groups in CONFIGURATIONS:
        if "-DCMAKE_CXX_COMPILER=clang++" in options and not shutil.which("clang++"):
            print(f"{script}: not traced, clang++ is not installed")
            continue
        missing = required_finds(source, options) - listed(source, groups)
        for name in sorted(missing):
            print(f"{script}: the build requires {name}, but no package of "
                  f"scripts/deps {' '.join(groups)} provides it")
            failures += 1
    for group in readme_mismatches(source):
        print(f"README.md: the packages of the group {group} differ from scripts/deps")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
