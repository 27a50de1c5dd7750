#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One version everywhere: project(VERSION) against what the module, the
header, the pkg-config file, the CMake package and the tool say.

Usage: version_test.py VERSION LIBRARY PC_FILE CONFIG_VERSION_FILE HEADER [TOOL]
"""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile

# find_package(zorvek32 REQUEST) against 3.2.1: what a user expects.  The
# single-number form is the module's old version number (321 = 3.2.1).
FIND_CASES = [
    ("", True), ("3", True), ("3.2", True), ("3.2.1", True), ("3.0", True),
    ("3.2.1 EXACT", True), ("3.2 EXACT", False),
    ("3.2.2", False), ("3.3", False), ("4", False), ("2", False), ("2.9", False),
    ("321", True), ("320", True), ("300", True), ("321 EXACT", True),
    ("322", False), ("330", False), ("421", False), ("221", False),
    ("3.0...<4", True), ("3.2...3.5", True), ("3.3...3.9", False), ("2.0...3.5", False),
]


def main(version, library, pc_file, version_file, header, tool=None):
    major, minor, patch = (int(x) for x in version.split("."))
    number = major * 100 + minor * 10 + patch
    failures = []

    got = ctypes.CDLL(library).GetVersionZORVEK()
    if got != number:
        failures.append(f"GetVersionZORVEK() = {got}, expected {number}")

    m = re.search(r"^#define ZORVEK_VERSION (\d+)$", open(header).read(), re.M)
    if not m or int(m.group(1)) != number:
        failures.append(f"{header}: ZORVEK_VERSION is {m and m.group(1)}, expected {number}")

    m = re.search(r"^Version: (\S+)$", open(pc_file).read(), re.M)
    if not m or m.group(1) != version:
        failures.append(f"{pc_file}: Version {m and m.group(1)}, expected {version}")

    if tool:
        out = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout.strip()
        if out != f"zorvek {version}":
            failures.append(f"zorvek --version says {out!r}, expected 'zorvek {version}'")

    # The CMake package's version rule, through find_package itself: the
    # version file next to a stand-in config file.
    with tempfile.TemporaryDirectory() as tmp:
        pkg = os.path.join(tmp, "pkg")
        os.makedirs(pkg)
        shutil.copy(version_file, os.path.join(pkg, "zorvek32ConfigVersion.cmake"))
        with open(os.path.join(pkg, "zorvek32Config.cmake"), "w") as f:
            f.write("set(zorvek32_FOUND TRUE)\n")
        lines = ["cmake_minimum_required(VERSION 3.25)", "project(probe LANGUAGES NONE)"]
        for i, (request, _) in enumerate(FIND_CASES):
            lines += [f'find_package(zorvek32 {request} CONFIG QUIET PATHS "{pkg}" NO_DEFAULT_PATH)',
                      f'message(STATUS "case {i}: ${{zorvek32_FOUND}}")',
                      "unset(zorvek32_FOUND)", "unset(zorvek32_DIR CACHE)"]
        src = os.path.join(tmp, "src")
        os.makedirs(src)
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        r = subprocess.run(["cmake", "-S", src, "-B", os.path.join(tmp, "build")],
                           capture_output=True, text=True)
        if r.returncode != 0:
            failures.append("probe project failed:\n" + r.stdout + r.stderr)
        found = dict(re.findall(r"-- case (\d+): (\S*)", r.stdout))
        for i, (request, expect) in enumerate(FIND_CASES):
            ok = found.get(str(i)) in ("1", "TRUE")
            if ok != expect:
                failures.append(f"find_package(zorvek32 {request}) against {version}: "
                                f"{'found' if ok else 'not found'}, expected {'found' if expect else 'not found'}")

    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    print(f"version {version} ({number}) everywhere; {len(FIND_CASES)} find_package requests as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
