#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the benchmarks' JSON output into tables and a goal check.
Usage: report.py results.json [machine-description-file]
                 [--calls module-calls.json ...] [--dll dll-calls.json ...]
The per-call results of the Linux module and of the DLL under Wine
(bench/calls.cpp) give the table of DLL / module ratios; given several
files each (rounds that ran in turns), each case is the median over them."""
import argparse
import json
import sys
from collections import defaultdict

SIZES = {4096: "4 KiB", 262144: "256 KiB", 67108864: "64 MiB"}
KINDS = ("random", "text", "runs", "files")
PEER = {"crc": "boost", "pack": "libtiff", "unpack": "libtiff"}


def size_name(n):
    for unit, shift in (("MiB", 20), ("KiB", 10)):
        if n >= 1 << shift and n % (1 << shift) == 0:
            return f"{n >> shift} {unit}"
    return f"{n} B"


def load(path):
    with open(path) as f:
        doc = json.load(f)
    runs = {}
    medians = any(b.get("aggregate_name") == "median" for b in doc["benchmarks"])
    for b in doc["benchmarks"]:
        if b.get("error_occurred"):
            continue
        # With repetitions, the median of each case; otherwise the one run.
        if medians:
            if b.get("aggregate_name") != "median":
                continue
        elif b.get("run_type", "iteration") != "iteration":
            continue
        op, impl, kind, n = b.get("run_name", b["name"]).split("/")[:4]
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        runs[(op, impl, kind, int(n))] = {
            "gbs": b.get("bytes_per_second", 0.0) / 1e9,
            "ns": b["real_time"] * scale,
            "items": b.get("items_per_second", 0.0),
            "chunks": b.get("chunks"),
            "packed": b.get("packed"),
        }
    return doc.get("context", {}), runs


def load_rounds(paths):
    """Several runs of the same cases, as load() gives each: per case, the
    median of each figure over the runs that have it."""
    rounds = [load(p)[1] for p in paths]
    runs = {}
    for key in {k for r in rounds for k in r}:
        have = [r[key] for r in rounds if key in r]
        merged = dict(have[0])
        for field in ("gbs", "ns", "items"):
            values = sorted(h[field] for h in have)
            mid = len(values) // 2
            merged[field] = values[mid] if len(values) % 2 else (values[mid - 1] + values[mid]) / 2
        runs[key] = merged
    return runs


def ops_in(runs):
    order = ["crc", "xor", "substitution"] + [f"reverse{b}" for b in range(2, 18)] + [
        "pack", "unpack", "encode", "decode"]
    present = {k[0] for k in runs}
    return [o for o in order if o in present]


def fmt(x, digits=2):
    return "-" if x is None else f"{x:.{digits}f}"


def throughput_table(runs):
    lines = ["| operation | data | size | zorvek GB/s | reference GB/s | x reference | peer | peer GB/s | x peer | x memcpy |",
             "|---|---|---|---:|---:|---:|---|---:|---:|---:|"]
    for op in ops_in(runs):
        for n, label in SIZES.items():
            for kind in KINDS:
                z = runs.get((op, "zorvek", kind, n))
                if not z:
                    continue
                r = runs.get((op, "reference", kind, n))
                peer = PEER.get(op)
                p = runs.get((op, peer, kind, n)) if peer else None
                m = runs.get(("memcpy", "memcpy", kind, n))
                ratio = lambda o: z["gbs"] / o["gbs"] if o and o["gbs"] else None
                lines.append(f"| {op} | {kind} | {label} | {fmt(z['gbs'])} | {fmt(r and r['gbs'])} | "
                             f"{fmt(ratio(r), 1)} | {peer or '-'} | {fmt(p and p['gbs'])} | {fmt(ratio(p), 1)} | "
                             f"{fmt(ratio(m))} |")
                if op == "crc":
                    # The other forms, where this processor ran them: the
                    # PCLMULQDQ one is the path of processors without
                    # VPCLMULQDQ.
                    for impl, what in (("clmul", "crc, PCLMULQDQ form"), ("portable", "crc, portable path")):
                        q = runs.get(("crc", impl, kind, n))
                        if q:
                            lines.append(f"| {what} | {kind} | {label} | {fmt(q['gbs'])} | "
                                         f"{fmt(r and r['gbs'])} | {fmt(q['gbs'] / r['gbs'] if r else None, 1)} | "
                                         f"- | - | - | {fmt(q['gbs'] / m['gbs'] if m else None)} |")
    return "\n".join(lines)


# The per-call cases in table order: pack and unpack on text, and again on
# random bytes ("-random").
CALL_OPS = ["call-crc", "call-xor", "call-substitution", "call-reverse9", "call-pack", "call-unpack",
            "call-pack-random", "call-unpack-random"]


def per_call_table(runs):
    ops = sorted({k[0] for k in runs if k[0].startswith("call-")},
                 key=lambda o: CALL_OPS.index(o) if o in CALL_OPS else 99)
    sizes = sorted({k[3] for k in runs if k[0].startswith("call-")})
    head = "| bytes | " + " | ".join(o[5:] for o in ops) + " |"
    lines = [head, "|---" * (len(ops) + 1) + "|"]
    for n in sizes:
        cells = []
        for o in ops:
            c = runs.get((o, "zorvek", "random", n))
            if not c:
                cells.append("-")
                continue
            per_call = c["ns"]
            cells.append(f"{per_call:.0f} ns ({per_call / n:.3f} ns/B)" if per_call >= 100
                         else f"{per_call:.1f} ns ({per_call / n:.3f} ns/B)")
        lines.append(f"| {size_name(n)} | " + " | ".join(cells) + " |")
    for op, what in (("group-encode", "Binary3toASCII4"), ("group-decode", "ASCII4toBinary3")):
        g = [v for k, v in runs.items() if k[0] == op and k[1] == "zorvek"]
        r = [v for k, v in runs.items() if k[0] == op and k[1] == "reference"]
        if g and g[0]["items"]:
            ref = f" (reference inlined in the benchmark: {1e9 / r[0]['items']:.2f} ns)" if r and r[0]["items"] else ""
            lines.append(f"\n{what}: {1e9 / g[0]['items']:.2f} ns per group call{ref}.")
    return "\n".join(lines)


def chunk_table(runs):
    lines = ["| data | size | our packed bytes | our chunks | PackBits packed bytes | PackBits chunks |",
             "|---|---|---:|---:|---:|---:|"]
    for n, label in SIZES.items():
        for kind in KINDS:
            z, t = runs.get(("unpack", "zorvek", kind, n)), runs.get(("unpack", "libtiff", kind, n))
            if z and t and z.get("chunks") and t.get("chunks"):
                lines.append(f"| {kind} | {label} | {z['packed']:.0f} | {z['chunks']:.0f} | "
                             f"{t['packed']:.0f} | {t['chunks']:.0f} |")
    return "\n".join(lines)


def goals(runs):
    out = []
    K = 262144

    def gbs(op, impl, kind, n=K):
        v = runs.get((op, impl, kind, n))
        return v["gbs"] if v else None

    def check(name, value, goal):
        if value is None:
            out.append(f"- {name}: not measured")
        else:
            out.append(f"- {name}: {value:.2f} (goal >= {goal}) {'met' if value >= goal else 'MISSED'}")

    def ratio(a, b):
        return a / b if a and b else None

    for kind in KINDS:
        check(f"CRC / byte-wise reference, {kind}", ratio(gbs("crc", "zorvek", kind), gbs("crc", "reference", kind)), 25)
        check(f"CRC / Boost.CRC, {kind}", ratio(gbs("crc", "zorvek", kind), gbs("crc", "boost", kind)), 25)
        check(f"CRC portable / reference, {kind}", ratio(gbs("crc", "portable", kind), gbs("crc", "reference", kind)), 5)
        check(f"CRC / memcpy at 64 MiB, {kind}",
              ratio(gbs("crc", "zorvek", kind, 1 << 26), gbs("memcpy", "memcpy", kind, 1 << 26)), 0.8)
        # Only where the processor has PCLMULQDQ (the benchmark registers
        # the case then).
        for n, label in ((K, "256 KiB"), (4096, "4 KiB")):
            if gbs("crc", "clmul", kind, n) is not None:
                check(f"CRC PCLMULQDQ form / memcpy in cache, {kind}, {label}",
                      ratio(gbs("crc", "clmul", kind, n), gbs("memcpy", "memcpy", kind, n)), 0.5)
        for op in ("xor", "substitution"):
            check(f"{op} / memcpy, {kind}", ratio(gbs(op, "zorvek", kind), gbs("memcpy", "memcpy", kind)), 0.7)
    for b in range(2, 18):
        check(f"reverse b={b} / reference, random",
              ratio(gbs(f"reverse{b}", "zorvek", "random"), gbs(f"reverse{b}", "reference", "random")), 7)
    for kind, goal in (("random", 5), ("text", 2.5), ("runs", 4), ("files", 3)):
        check(f"Pack / reference, {kind}", ratio(gbs("pack", "zorvek", kind), gbs("pack", "reference", kind)), goal)
    check("UnPack / reference, files", ratio(gbs("unpack", "zorvek", "files"), gbs("unpack", "reference", "files")), 2.5)
    for kind in KINDS:
        check(f"Pack / libtiff encoder, {kind}", ratio(gbs("pack", "zorvek", kind), gbs("pack", "libtiff", kind)), 10)
        check(f"UnPack / libtiff decoder, {kind}", ratio(gbs("unpack", "zorvek", kind), gbs("unpack", "libtiff", kind)), 1)
    small = [(o, runs.get((o, "zorvek", "random", 16))) for o in ("call-crc", "call-xor", "call-substitution",
                                                                   "call-reverse9", "call-pack", "call-unpack")]
    for o, v in small:
        if v:
            out.append(f"- {o[5:]} at 16 bytes: {v['ns']:.1f} ns per call (goal < 50) "
                       f"{'met' if v['ns'] < 50 else 'MISSED'}")
    for op in ("group-encode", "group-decode"):
        g = [v for k, v in runs.items() if k[0] == op and k[1] == "zorvek"]
        if g and g[0]["items"]:
            ns = 1e9 / g[0]["items"]
            out.append(f"- {op}: {ns:.2f} ns per call (goal < 2) {'met' if ns < 2 else 'MISSED'}")
    for op in ("encode-buffer", "decode-buffer"):
        for n in (4096, K):
            for kind in KINDS:
                check(f"{op} GB/s in cache, {kind}, {size_name(n)}", gbs(op, "zorvek", kind, n), 10)
    for n in (16 << 20, 64 << 20):
        check(f"Pack on 4 threads / 1 thread, files, {size_name(n)}",
              ratio(gbs("pack-threads", "t4", "files", n), gbs("pack-threads", "t1", "files", n)), 2)
    return "\n".join(out)


def codec_table(runs):
    forms = ["zorvek", "portable", "ssse3", "avx2", "reference"]
    lines = ["| operation | data | size | " + " | ".join(f"{f} GB/s" for f in forms) + " | x reference |",
             "|---|---|---|" + "---:|" * (len(forms) + 1)]
    for op in ("encode-buffer", "decode-buffer"):
        for n, label in SIZES.items():
            for kind in KINDS:
                cells = [runs.get((op, f, kind, n)) for f in forms]
                if not cells[0]:
                    continue
                z, r = cells[0], cells[-1]
                lines.append(f"| {op} | {kind} | {label} | " + " | ".join(fmt(c and c["gbs"]) for c in cells) +
                             f" | {fmt(z['gbs'] / r['gbs'] if r and r['gbs'] else None, 1)} |")
    return "\n".join(lines)


def threads_table(runs):
    counts = ["t1", "t2", "t4", "t8"]
    lines = ["| data | size | " + " | ".join(f"{c[1:]} thread{'s' if c != 't1' else ''} GB/s" for c in counts) +
             " | 4 threads / 1 |", "|---|---|" + "---:|" * (len(counts) + 1)]
    sizes = sorted({k[3] for k in runs if k[0] == "pack-threads"})
    for n in sizes:
        for kind in KINDS:
            cells = [runs.get(("pack-threads", c, kind, n)) for c in counts]
            if not cells[0]:
                continue
            four = cells[2]
            lines.append(f"| {kind} | {size_name(n)} | " + " | ".join(fmt(c and c["gbs"]) for c in cells) +
                         f" | {fmt(four['gbs'] / cells[0]['gbs'] if four and cells[0]['gbs'] else None)} |")
    return "\n".join(lines)


DLL_GOALS = {64: 2.0, 4096: 1.3, 65536: 1.3, 1 << 20: 1.3, 16 << 20: 1.3}


def dll_table_and_goals(module, dll):
    ops = CALL_OPS
    sizes = sorted({k[3] for k in module if k[0] in ops})
    lines = ["| bytes | " + " | ".join(o[5:] for o in ops) + " |", "|---" * (len(ops) + 1) + "|"]
    goals = []
    for n in sizes:
        cells = []
        for o in ops:
            a, b = module.get((o, "zorvek", "random", n)), dll.get((o, "zorvek", "random", n))
            if not a or not b or not a["ns"]:
                cells.append("-")
                continue
            r = b["ns"] / a["ns"]
            cells.append(f"{b['ns']:.0f} / {a['ns']:.0f} ns = {r:.2f}x" if a["ns"] >= 100 else
                         f"{b['ns']:.1f} / {a['ns']:.1f} ns = {r:.2f}x")
            if n in DLL_GOALS:
                goal = DLL_GOALS[n]
                goals.append(f"- DLL / module, {o[5:]} at {size_name(n)}: {r:.2f} (goal <= {goal}) "
                             f"{'met' if r <= goal else 'MISSED'}")
        lines.append(f"| {size_name(n)} | " + " | ".join(cells) + " |")
    for op in ("group-encode", "group-decode"):
        a = [v for k, v in module.items() if k[0] == op]
        b = [v for k, v in dll.items() if k[0] == op]
        if a and b and a[0]["items"] and b[0]["items"]:
            lines.append(f"\n{op}: DLL {1e9 / b[0]['items']:.2f} ns, module {1e9 / a[0]['items']:.2f} ns per group call "
                         f"({a[0]['items'] / b[0]['items']:.2f}x).")
    return "\n".join(lines), "\n".join(goals)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("results")
    ap.add_argument("machine", nargs="?")
    ap.add_argument("--calls", nargs="+", help="per-call results of the Linux module, one file a round")
    ap.add_argument("--dll", nargs="+", help="per-call results of the DLL under Wine, one file a round")
    ap.add_argument("--dll-note", help="why there are no DLL results")
    args = ap.parse_args()
    context, runs = load(args.results)
    if args.machine:
        with open(args.machine) as f:
            print(f.read().strip() + "\n")
    reps = {b.get("repetitions", 1) for b in json.load(open(args.results))["benchmarks"]}
    print(f"Run {context.get('date', '')}; figures are medians of {max(reps)} repetitions.\n")
    print("Data: random bytes; text (words, spaces, line breaks); runs (stretches of 1 to 600 equal bytes); "
          "files (a tar-like concatenation of this machine's headers, programs, documentation and static "
          "libraries, built at run time).\n")
    print("### Throughput (ratios from the same run)\n")
    print(throughput_table(runs))
    print("\n### The printable encoding over whole buffers, each form\n")
    print(codec_table(runs))
    print("\n### Packing on several threads (zorvek::pack with a thread count)\n")
    print(threads_table(runs))
    print("\n### Cost per call, random data (pack and unpack: text, and random bytes where named so)\n")
    print(per_call_table(runs))
    dll_goals = ""
    if args.calls and args.dll:
        module, dll = load_rounds(args.calls), load_rounds(args.dll)
        table, dll_goals = dll_table_and_goals(module, dll)
        print("\n### The DLL under Wine beside the Linux module: time per call, DLL / module\n")
        if len(args.calls) > 1 or len(args.dll) > 1:
            print(f"The module and the DLL ran in turns, {len(args.calls)} and {len(args.dll)} rounds, so that "
                  "a change in the machine's load falls on both; each figure is the median over the rounds.\n")
        print(table)
    elif args.dll_note:
        print(f"\n### The DLL under Wine\n\nNot measured: {args.dll_note}")
    print("\n### What the unpackers decode: chunk streams of the same data\n")
    print(chunk_table(runs))
    print("\n### Goals (256 KiB unless stated)\n")
    print(goals(runs))
    if dll_goals:
        print(dll_goals)


if __name__ == "__main__":
    main()
