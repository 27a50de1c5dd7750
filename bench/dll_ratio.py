#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The DLL's cost per call beside the Linux module's, from the two JSON files
# of zorvek32_call_bench: dll_ratio.py LINUX.json DLL.json.  Prints a table
# of DLL / module time per operation and size and the goal check (within
# 1.3x from 4 KiB on, within 2x at 64 bytes).
import json
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"]).split("/repeats:")[0]
        ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        out[name] = ns
    return out


def main():
    so, dll = medians(sys.argv[1]), medians(sys.argv[2])
    names = [n for n in so if n in dll and n.startswith("call-")]
    ops = list(dict.fromkeys(n.split("/")[0] for n in names))
    sizes = sorted({int(n.split("/")[-1]) for n in names})
    print("| operation | " + " | ".join(f"{s} B" for s in sizes) + " |")
    print("|---" * (len(sizes) + 1) + "|")
    missed = []
    for op in ops:
        cells = []
        for s in sizes:
            key = f"{op}/zorvek/random/{s}"
            if key not in so or key not in dll:
                cells.append("-")
                continue
            r = dll[key] / so[key]
            goal = 2.0 if s <= 64 else 1.3 if s >= 4096 else None
            mark = "" if goal is None or r <= goal else " MISSED"
            if mark:
                missed.append(f"{op} at {s} B: {r:.2f}x (goal {goal}x)")
            cells.append(f"{r:.2f}x ({dll[key]:.0f} / {so[key]:.0f} ns){mark}")
        print(f"| {op[5:]} | " + " | ".join(cells) + " |")
    for g in ("group-encode/zorvek/random/3", "group-decode/zorvek/random/4"):
        if g in so and g in dll:
            print(f"\n{g.split('/')[0]}: DLL {dll[g] / 64:.2f} ns, module {so[g] / 64:.2f} ns per group call "
                  f"({dll[g] / so[g]:.2f}x)")
    print("\nGoal (DLL within 1.3x of the module from 4 KiB on, within 2x at 64 B): " +
          ("met" if not missed else "MISSED: " + "; ".join(missed)))


if __name__ == "__main__":
    main()
