#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The zorvek tool against its command-line peers, as a markdown section.

    python3 bench/tool_bench.py ZORVEK [--dir DIR] [--size MIB] [--rounds N]

Builds a real-data file of --size MiB (default 256: a tar-like concatenation
of /usr/include, /usr/share/doc and /usr/bin, repeated if they hold less),
reads it once so that it is in the page cache, and times each command as
the best wall time of --rounds runs (default 3), every output written to a
new file in DIR (default build/bench/tool):

    zorvek uuencode    vs sharutils uuencode   (outputs compared byte for byte)
    zorvek uudecode    vs sharutils uudecode   (likewise)
    zorvek unpack      vs cp of the same packed file
    zorvek crc         vs cksum
    zorvek pack        --threads 1 vs the default and vs min(cores, 8)

Prints the section (a table and the goals, "- name: figure (goal ...)
met/MISSED") on standard output; scripts/bench.sh appends it to
docs/performance.md.  Needs sharutils and coreutils (scripts/deps/bench.list).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

MIB = 1 << 20


def corpus(path, size):
    """Writes `size` bytes of this machine's files to `path` (kept if already there)."""
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    roots = ["/usr/include", "/usr/share/doc", "/usr/bin"]
    files = []
    for root in roots:
        for top, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                p = os.path.join(top, name)
                if os.path.isfile(p) and not os.path.islink(p):
                    files.append(p)
    if not files:
        sys.exit("tool_bench: no files under " + ", ".join(roots))
    written = 0
    with open(path + ".part", "wb") as out:
        while written < size:
            for p in files:
                try:
                    with open(p, "rb") as f:
                        data = f.read(size - written)
                except OSError:
                    continue
                # A small header between files, as an archive has.
                header = p.encode()[: 100].ljust(100, b"\0") + b"%011o\0" % len(data)
                out.write(header[: size - written])
                written += min(len(header), size - written)
                out.write(data[: size - written])
                written += min(len(data), size - written)
                if written >= size:
                    break
    os.replace(path + ".part", path)


def cached(path):
    with open(path, "rb") as f:
        while f.read(16 * MIB):
            pass


def best(argv, rounds, output=None, stdout_to=None):
    """The least wall time of `rounds` runs; each run's output file is new."""
    times = []
    for _ in range(rounds):
        if output and os.path.exists(output):
            os.remove(output)
        sink = open(stdout_to, "wb") if stdout_to else subprocess.DEVNULL
        try:
            start = time.perf_counter()
            subprocess.run(argv, stdout=sink, check=True)
            times.append(time.perf_counter() - start)
        finally:
            if stdout_to:
                sink.close()
    return min(times)


def same(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(16 * MIB), fb.read(16 * MIB)
            if x != y:
                return False
            if not x:
                return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("zorvek")
    ap.add_argument("--dir", default="build/bench/tool")
    ap.add_argument("--size", type=int, default=256)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    for peer in ("uuencode", "uudecode", "cksum", "cp"):
        if not shutil.which(peer):
            sys.exit(f"tool_bench: {peer} missing (sharutils, coreutils: scripts/deps/bench.list)")
    z = os.path.abspath(args.zorvek)
    d = args.dir
    os.makedirs(d, exist_ok=True)
    data = os.path.join(d, "files.bin")
    corpus(data, args.size * MIB)
    r = args.rounds
    j = lambda name: os.path.join(d, name)  # noqa: E731

    # The inputs of the decoders come from the peers' own encoders.
    subprocess.run(["uuencode", data, "files.bin"], stdout=open(j("peer.uu"), "wb"), check=True)
    subprocess.run([z, "pack", data, "-f", "-o", j("files.pk")], check=True)
    for p in (data, j("peer.uu"), j("files.pk")):
        cached(p)

    rows, goals = [], []

    def row(what, ours, theirs, peer, note=""):
        rows.append(f"| {what} | {ours:.3f} | {peer} | {theirs:.3f} | {theirs / ours:.2f} | {note} |")

    t_zu = best([z, "uuencode", data, "files.bin", "-o", j("z.uu")], r, output=j("z.uu"))
    t_pu = best(["uuencode", data, "files.bin"], r, stdout_to=j("p.uu"))
    uu_same = same(j("z.uu"), j("p.uu"))
    row("uuencode", t_zu, t_pu, "sharutils uuencode", "outputs identical" if uu_same else "OUTPUTS DIFFER")

    t_zd = best([z, "uudecode", j("peer.uu"), "-o", j("z.dec")], r, output=j("z.dec"))
    t_pdec = best(["uudecode", "-o", j("p.dec"), j("peer.uu")], r, output=j("p.dec"))
    ud_same = same(j("z.dec"), j("p.dec")) and same(j("z.dec"), data)
    row("uudecode", t_zd, t_pdec, "sharutils uudecode", "outputs identical" if ud_same else "OUTPUTS DIFFER")

    t_zx = best([z, "unpack", j("files.pk"), "-o", j("z.unpk")], r, output=j("z.unpk"))
    t_cp = best(["cp", j("files.pk"), j("cp.pk")], r, output=j("cp.pk"))
    un_same = same(j("z.unpk"), data)
    row("unpack (cp: copy of the packed file)", t_zx, t_cp, "cp",
        "unpacks to the input" if un_same else "UNPACKS WRONG")

    t_zc = best([z, "crc", data], r)
    t_ck = best(["cksum", data], r)
    row("crc", t_zc, t_ck, "cksum (CRC-32)")

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    many = min(cores, 8)  # the default is min(cores - 2, 8), at least 1
    t_p1 = best([z, "pack", "--threads", "1", data, "-o", j("p1.pk")], r, output=j("p1.pk"))
    t_pd = best([z, "pack", data, "-o", j("pd.pk")], r, output=j("pd.pk"))
    t_pn = best([z, "pack", "--threads", str(many), data, "-o", j("pn.pk")], r, output=j("pn.pk"))
    pk_same = same(j("p1.pk"), j("pd.pk")) and same(j("p1.pk"), j("pn.pk"))
    note = "streams identical" if pk_same else "STREAMS DIFFER"
    rows.append(f"| pack, default threads | {t_pd:.3f} | pack --threads 1 | {t_p1:.3f} | {t_p1 / t_pd:.2f} | {note} |")
    rows.append(f"| pack --threads {many} | {t_pn:.3f} | pack --threads 1 | {t_p1:.3f} | {t_p1 / t_pn:.2f} | {note} |")

    def goal(name, value, op, target, ok):
        verdict = "met" if ok else "MISSED"
        goals.append(f"- {name}: {value:.2f} (goal {op} {target}) {verdict}")

    goal("zorvek uuencode / sharutils uuencode, speed (outputs identical)", t_pu / t_zu, ">=", 4,
         t_pu / t_zu >= 4 and uu_same)
    goal("zorvek uudecode / sharutils uudecode, speed (outputs identical)", t_pdec / t_zd, ">=", 4,
         t_pdec / t_zd >= 4 and ud_same)
    goal("zorvek unpack time / cp time of the packed file", t_zx / t_cp, "<=", 2, t_zx / t_cp <= 2 and un_same)
    goal("zorvek pack --threads 1 time / default threads time (the default never slower)", t_p1 / t_pd, ">=", 1,
         t_p1 / t_pd >= 1 and pk_same)

    print(f"\n### The zorvek tool and its peers ({args.size} MiB of this machine's files, in the page cache)\n")
    print(f"Best wall time of {r} runs, each writing a new file (standard output to a file for the peers"
          f" that write there); {cores} cores for this process: zorvek pack on its default threads (the cores"
          f" less 2, from 1 to 8) and on {many} is compared with 1 thread.\n")
    print("| command | zorvek s | peer | peer s | peer time / zorvek time | outputs |")
    print("|---|---:|---|---:|---:|---|")
    print("\n".join(rows))
    print("\n### Goals of the tool\n")
    print("\n".join(goals))
    return 0 if uu_same and ud_same and un_same and pk_same else 1


if __name__ == "__main__":
    sys.exit(main())
