# SPDX-License-Identifier: MIT
"""The same files as the peers: binascii's uu lines, and the zorvek tool's
own files (packed streams, checksums, scrambled and uuencoded files)."""
import binascii
import os
import shutil
import subprocess

import pytest

import zorvek32 as z
from conftest import random_bytes

SIZES = [0, 1, 44, 45, 46, 90, 1000, 100_000]


def b2a_file(data, name="f", mode="644", backtick=False, crlf=False):
    """A uuencoded file made of binascii.b2a_uu lines."""
    lines = [f"begin {mode} {name}\n".encode()]
    lines += [binascii.b2a_uu(data[i:i + 45], backtick=backtick) for i in range(0, len(data), 45)]
    lines += [b"`\n" if backtick else b" \n", b"end\n"]
    text = b"".join(lines)
    return text.replace(b"\n", b"\r\n") if crlf else text


def a2b_body(text):
    """The data of a uuencoded file, read with binascii.a2b_uu."""
    lines = text.split(b"\n")
    assert lines[0].startswith(b"begin ")
    out = bytearray()
    for line in lines[1:]:
        if line in (b"`", b"end"):
            break
        out += binascii.a2b_uu(line)
    return bytes(out)


@pytest.mark.parametrize("n", SIZES)
def test_binascii_reads_ours_and_we_read_binascii(rng, n):
    data = random_bytes(rng, n)
    assert a2b_body(z.uuencode(data, "f")) == data
    for backtick in (False, True):
        for crlf in (False, True):
            assert z.uudecode(b2a_file(data, backtick=backtick, crlf=crlf)) == ("f", 0o644, data)


def test_encode_is_the_body_of_a_b2a_line(rng):
    for n in range(46):
        data = random_bytes(rng, n)
        line = binascii.b2a_uu(data, backtick=True)
        assert line[1:-1] == z.encode(data)
        assert binascii.a2b_uu(line[:1] + z.encode(data)) == data


def run_tool(tool, *args, env=None):
    done = subprocess.run([tool, *args], capture_output=True, env=env)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout


@pytest.mark.parametrize("n", [0, 1, 45, 70_000])
def test_the_tools_files(tool, tmp_path, rng, n):
    data = random_bytes(rng, n, rng.choice([2, 256]))
    src = tmp_path / "input.bin"
    src.write_bytes(data)

    def tool_output(*args, env=None):
        out = tmp_path / f"out{len(list(tmp_path.iterdir()))}"  # a new file: the tool keeps existing ones
        run_tool(tool, *args, "-o", str(out), env=env)
        return out.read_bytes()

    def ours(name, content):
        path = tmp_path / name
        path.write_bytes(content)
        return str(path)

    assert tool_output("pack", str(src)) == z.pack(data)
    assert tool_output("unpack", ours("ours.pack", z.pack(data))) == data

    assert run_tool(tool, "crc", str(src)).decode() == f"{z.crc16(data):04x}  {src}\n"

    text = tool_output("uuencode", str(src), "--name", "some name.bin", "--mode", "640")
    assert text == z.uuencode(data, "some name.bin", 0o640)
    assert z.uudecode(text) == ("some name.bin", 0o640, data)
    assert tool_output("uudecode", ours("ours.uu", z.uuencode(data, "x"))) == data

    env = {"ZV_KEY": "tool key"}
    for method in ("xor", "substitute", "transpose"):
        assert tool_output(method, str(src), "--key-env", "ZV_KEY", env=env) == getattr(z, method)(data, "tool key")


@pytest.mark.parametrize("n", [0, 1, 45, 10_000])
def test_sharutils_writes_and_reads_the_same_files(tmp_path, rng, n):
    if shutil.which("uuencode") is None or shutil.which("uudecode") is None:
        pytest.skip("sharutils is not installed")
    data = random_bytes(rng, n)
    src = tmp_path / "input.bin"
    src.write_bytes(data)
    os.chmod(src, 0o640)
    theirs = subprocess.run(["uuencode", str(src), "remote.bin"], capture_output=True, check=True).stdout
    assert theirs == z.uuencode(data, "remote.bin", 0o640)
    (tmp_path / "ours.uu").write_bytes(z.uuencode(data, "ours.bin"))
    out = tmp_path / "decoded"
    subprocess.run(["uudecode", "-o", str(out), str(tmp_path / "ours.uu")], check=True)
    assert out.read_bytes() == data
