#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The DLL's cost per call beside the Linux module's, from the two JSON files
# of zorvek32_call_bench: dll_ratio.py LINUX.json DLL.json.  Prints the same
# table and goal lines as the DLL section of docs/performance.md (both come
# from report.py), for a quick look without the whole benchmark.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: dll_ratio.py LINUX.json DLL.json")
    _, module = report.load(sys.argv[1])
    _, dll = report.load(sys.argv[2])
    table, goals = report.dll_table_and_goals(module, dll)
    print(table)
    print()
    print(goals)


if __name__ == "__main__":
    main()
