#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the README's examples to files, so the tests run what it shows.

Every fenced code block directly preceded by a line
    <!-- example: NAME -->
is written, exactly as shown, to OUTDIR/NAME.

Usage: readme_examples.py README.md OUTDIR
"""
import os
import re
import sys


def main(readme, outdir):
    lines = open(readme, encoding="utf-8").read().split("\n")
    os.makedirs(outdir, exist_ok=True)
    names = []
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"<!-- example: ([\w.\-]+) -->", lines[i].strip())
        if m:
            if not lines[i + 1].startswith("```"):
                sys.exit(f"{readme}:{i + 2}: example {m.group(1)} is not followed by a code block")
            end = lines.index("```", i + 2)
            with open(os.path.join(outdir, m.group(1)), "w", encoding="utf-8") as f:
                f.write("\n".join(lines[i + 2:end]) + "\n")
            names.append(m.group(1))
            i = end
        i += 1
    if not names:
        sys.exit(f"{readme}: no examples found")
    print("README examples:", " ".join(names))


if __name__ == "__main__":
    main(*sys.argv[1:])
