# SPDX-License-Identifier: MIT
"""Shared fixtures: the project tree, the golden tables of the C++ tests,
the zorvek tool (when built) and the kinds of buffer a user may pass."""
import array
import ast
import mmap
import os
import random
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def scramble_golden():
    """The C++ tests' fixed scrambler vectors: (method, key, input, output)."""
    text = (ROOT / "tests" / "scramble_golden.inc").read_text(encoding="utf-8")
    names = ["xor", "substitute", "transpose"]
    cases = []
    for m in re.finditer(r'\{(\d), ("(?:[^"\\]|\\.)*"), ("(?:[^"\\]|\\.)*"), "([0-9a-f ]*)"\}', text):
        key = ast.literal_eval("b" + m.group(2))
        data = ast.literal_eval("b" + m.group(3))
        cases.append((names[int(m.group(1))], key, data, bytes.fromhex(m.group(4))))
    assert cases, "no vectors found in tests/scramble_golden.inc"
    return cases


def find_tool():
    """The zorvek tool: $ZORVEK_TOOL, else the first built under build/."""
    env = os.environ.get("ZORVEK_TOOL")
    if env:
        return env
    for candidate in sorted(ROOT.glob("build/*/tools/zorvek")):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    return None


@pytest.fixture(scope="session")
def tool():
    path = find_tool()
    if path is None:
        pytest.skip("the zorvek tool is not built (cmake --build build/release, or set ZORVEK_TOOL)")
    return path


@pytest.fixture
def rng():
    return random.Random(1234)


def random_bytes(rng, n, alphabet=256):
    """n bytes, with runs when the alphabet is small."""
    return bytes(rng.randrange(alphabet) for _ in range(n))


def pieces(rng, data, most=300):
    """data cut into random pieces, empty ones included."""
    out, at = [], 0
    while at < len(data):
        n = rng.choice([0, 1, 2, 3, rng.randrange(most)])
        out.append(data[at:at + n])
        at += n
    out.insert(rng.randrange(len(out) + 1), b"")
    return out


# Every kind of bytes-like object a user may hand over, made from bytes.
def _mmap_of(data):
    m = mmap.mmap(-1, max(len(data), 1))
    m.write(data)
    return memoryview(m)[:len(data)]


def _numpy_of(data):
    np = pytest.importorskip("numpy")
    return np.frombuffer(bytearray(data), dtype=np.uint8)


READABLE = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": lambda d: memoryview(d),
    "memoryview-slice": lambda d: memoryview(b"<" + d + b">")[1:-1],
    "array-B": lambda d: array.array("B", d),
    "mmap": _mmap_of,
    "numpy-uint8": _numpy_of,
}

WRITABLE = {
    "bytearray": bytearray,
    "memoryview-bytearray": lambda d: memoryview(bytearray(d)),
    "array-B": lambda d: array.array("B", d),
    "mmap": _mmap_of,
    "numpy-uint8": _numpy_of,
}
