#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the benchmark's JSON output into the README's two tables and a goal
check.  Usage: report.py results.json [machine-description-file]"""
import json
import sys
from collections import defaultdict

SIZES = {4096: "4 KiB", 262144: "256 KiB", 67108864: "64 MiB"}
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
            for kind in ("random", "text", "runs"):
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
                    q = runs.get(("crc", "portable", kind, n))
                    if q:
                        lines.append(f"| crc, portable path | {kind} | {label} | {fmt(q['gbs'])} | "
                                     f"{fmt(r and r['gbs'])} | {fmt(q['gbs'] / r['gbs'] if r else None, 1)} | "
                                     f"- | - | - | {fmt(q['gbs'] / m['gbs'] if m else None)} |")
    return "\n".join(lines)


def per_call_table(runs):
    ops = sorted({k[0] for k in runs if k[0].startswith("call-")},
                 key=lambda o: ["call-crc", "call-xor", "call-substitution", "call-reverse9",
                                "call-pack", "call-unpack"].index(o) if o in
                 ["call-crc", "call-xor", "call-substitution", "call-reverse9", "call-pack", "call-unpack"] else 99)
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
        for kind in ("random", "text", "runs"):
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

    for kind in ("random", "text", "runs"):
        check(f"CRC / byte-wise reference, {kind}", ratio(gbs("crc", "zorvek", kind), gbs("crc", "reference", kind)), 25)
        check(f"CRC / Boost.CRC, {kind}", ratio(gbs("crc", "zorvek", kind), gbs("crc", "boost", kind)), 25)
        check(f"CRC portable / reference, {kind}", ratio(gbs("crc", "portable", kind), gbs("crc", "reference", kind)), 5)
        check(f"CRC / memcpy at 64 MiB, {kind}",
              ratio(gbs("crc", "zorvek", kind, 1 << 26), gbs("memcpy", "memcpy", kind, 1 << 26)), 0.8)
        for op in ("xor", "substitution"):
            check(f"{op} / memcpy, {kind}", ratio(gbs(op, "zorvek", kind), gbs("memcpy", "memcpy", kind)), 0.7)
    for b in range(2, 18):
        check(f"reverse b={b} / reference, random",
              ratio(gbs(f"reverse{b}", "zorvek", "random"), gbs(f"reverse{b}", "reference", "random")), 7)
    for kind, goal in (("random", 5), ("text", 2.5), ("runs", 4)):
        check(f"Pack / reference, {kind}", ratio(gbs("pack", "zorvek", kind), gbs("pack", "reference", kind)), goal)
    for kind in ("random", "text", "runs"):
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
    return "\n".join(out)


def main():
    context, runs = load(sys.argv[1])
    if len(sys.argv) > 2:
        with open(sys.argv[2]) as f:
            print(f.read().strip() + "\n")
    reps = {b.get("repetitions", 1) for b in json.load(open(sys.argv[1]))["benchmarks"]}
    print(f"Run {context.get('date', '')}; figures are medians of {max(reps)} repetitions.\n")
    print("### Throughput (ratios from the same run)\n")
    print(throughput_table(runs))
    print("\n### Cost per call, random data (pack and unpack: text)\n")
    print(per_call_table(runs))
    print("\n### What the unpackers decode: chunk streams of the same data\n")
    print(chunk_table(runs))
    print("\n### Goals (256 KiB unless stated)\n")
    print(goals(runs))


if __name__ == "__main__":
    main()
