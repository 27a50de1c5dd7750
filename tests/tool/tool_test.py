# SPDX-License-Identifier: MIT
"""The zorvek tool as a subprocess on real files: round trips, agreement
with the module's C functions, the peers it must interoperate with
(sharutils uuencode/uudecode, Python's binascii), bad inputs and their
messages, and no files left behind.

Usage: tool_test.py PATH_TO_ZORVEK PATH_TO_LIBZORVEK32 [unittest args]
"""
import binascii
import signal
import time
import ctypes
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = LIB = None

# With a sanitizer build the module can only be loaded into this (plain)
# interpreter with the sanitizer runtime preloaded: the test then restarts
# itself so, and gives the tool its own environment back.
PRELOAD = os.environ.get("ZORVEK_TEST_PRELOAD")
if PRELOAD and os.environ.get("LD_PRELOAD") != PRELOAD:
    saved = os.environ.get("ASAN_OPTIONS", "")
    os.environ.update(LD_PRELOAD=PRELOAD, ASAN_OPTIONS="detect_leaks=0", ZORVEK_TOOL_ASAN_OPTIONS=saved)
    os.execv(sys.executable, [sys.executable, *sys.argv])


def child_env(env=None):
    env = dict(os.environb if env is None else env)
    if PRELOAD:
        env.pop(b"LD_PRELOAD", None)
        env[b"ASAN_OPTIONS"] = os.environb.get(b"ZORVEK_TOOL_ASAN_OPTIONS", b"")
    return env


def run(*args, input=None, cwd=None, env=None):
    return subprocess.run([TOOL, *args], input=input, capture_output=True, env=child_env(env), cwd=cwd)


def crc_arc(data):
    reg = 0
    for b in data:
        reg ^= b
        for _ in range(8):
            reg = (reg >> 1) ^ 0xA001 if reg & 1 else reg >> 1
    return reg


def samples():
    rng = random.Random(5)
    runs = bytearray()
    while len(runs) < 300000:
        runs += bytes([rng.randrange(3)]) * rng.randrange(1, 400)
    return {
        "empty": b"",
        "one": b"A",
        "text": b"The quick brown fox jumps over the lazy dog.\n" * 50,
        "random": rng.randbytes(100001),
        "runs": bytes(runs),
        # Crosses the tool's 1 MiB read blocks and the packer's window.
        "big": rng.randbytes(1 << 20) + bytes(3 << 19) + rng.randbytes(12345),
    }


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zorvek-tool-")
        self.lib = ctypes.CDLL(LIB)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assertFails(self, result, *pieces):
        """Non-zero exit, one line on stderr that holds every piece."""
        self.assertNotEqual(result.returncode, 0)
        err = result.stderr.decode()
        self.assertEqual(err.count("\n"), 1, err)
        self.assertTrue(err.startswith("zorvek: "), err)
        for p in pieces:
            self.assertIn(p, err)

    def assertOnlyFiles(self, *names):
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))

    # The module's own C functions, as the reference for whole files.
    def c_pack(self, data):
        out = ctypes.create_string_buffer(len(data) + len(data) // 3 + 2)
        last = self.lib.Pack(data, out, len(data), 0)
        return out.raw[: last + 1] if data else b""

    def c_scramble(self, name, data, key):
        buf = ctypes.create_string_buffer(data, len(data))
        self.assertEqual(getattr(self.lib, name)(buf, len(data), key), 0)
        return buf.raw


class Basics(ToolCase):
    def test_version_help_and_demo(self):
        r = run("--version")
        self.assertEqual((r.returncode, r.stdout.strip()), (0, b"zorvek 3.2.1"))
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        for command in ["pack", "unpack", "crc", "uuencode", "uudecode", "xor", "substitute",
                        "transpose", "demo"]:
            self.assertIn(command.encode(), r.stdout)
            r2 = run(command, "--help")
            self.assertEqual(r2.returncode, 0, command)
            self.assertIn(b"Usage", r2.stdout)
        r = run("demo")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn(b"version 321", r.stdout)
        self.assertIn(b"all round trips ok", r.stdout)
        self.assertNotIn(b"FAILED", r.stdout)
        self.assertEqual(run().returncode != 0, True)
        self.assertNotEqual(run("frobnicate").returncode, 0)

    def test_missing_input_is_one_line_naming_it(self):
        self.assertFails(run("pack", self.path("nope"), "-o", self.path("out")), "nope", "cannot open")
        self.assertOnlyFiles()


class PackUnpack(ToolCase):
    def test_round_trips_and_matches_the_module(self):
        for name, data in samples().items():
            src = self.write(name, data)
            r = run("pack", src, "-o", self.path(name + ".pk"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, b"")  # no progress line when stderr is no terminal
            self.assertEqual(self.read(name + ".pk"), self.c_pack(data), name)
            r = run("unpack", self.path(name + ".pk"), "-o", self.path(name + ".out"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(self.read(name + ".out"), data, name)
            # Standard input and output.
            r = run("pack", input=data)
            self.assertEqual(r.stdout, self.c_pack(data))
            self.assertEqual(run("unpack", "-", input=r.stdout).stdout, data)

    def test_every_thread_count_writes_the_same_stream(self):
        # Several megabytes of mixed shapes, so that several threads get work.
        rng = random.Random(7)
        parts = []
        for i in range(400):
            shape = i % 4
            if shape == 0:
                parts.append(bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 4000))))
            elif shape == 1:
                parts.append(bytes([rng.getrandbits(8)]) * rng.randrange(2, 600))
            elif shape == 2:
                parts.append(b"hello  world, all ooo well\n" * rng.randrange(1, 300))
            else:
                parts.append(bytes(rng.getrandbits(2) for _ in range(rng.randrange(1, 20000))))
        data = b"".join(parts) * 3
        src = self.write("mixed.bin", data)
        want = self.c_pack(data)
        for threads in ("1", "2", "3", "8", "64"):
            r = run("pack", "--threads", threads, src)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, want, threads)

    def test_cut_off_stream_names_file_and_offset_and_leaves_nothing(self):
        packed = self.c_pack(b"AAAA" + bytes(range(100)))  # 84 41 | 64 00 01 ...
        self.write("cut.pk", packed[:50])
        self.write("old", b"previous contents")
        for target in ["new", "old"]:
            r = run("unpack", "-f", self.path("cut.pk"), "-o", self.path(target))
            self.assertFails(r, "cut.pk", "cut off", "offset 2")
        self.assertOnlyFiles("cut.pk", "old")
        self.assertEqual(self.read("old"), b"previous contents")
        self.write("whole.pk", packed)
        r = run("unpack", "--limit", "10", self.path("whole.pk"), "-o", self.path("new"))
        self.assertFails(r, "whole.pk", "offset 2", "limit")
        self.assertOnlyFiles("cut.pk", "old", "whole.pk")

    def test_never_overwrites_the_input(self):
        src = self.write("data", b"ABCABCAAAA")
        for args in (["pack", src, "-o", src], ["unpack", src, "-o", "./data"]):
            self.assertFails(run(*args, cwd=self.dir), "overwrite the input")
        with open(src, "rb") as stdin:
            r = subprocess.run([TOOL, "pack", "-o", src], stdin=stdin, capture_output=True, env=child_env())
        self.assertFails(r, "overwrite the input")
        self.assertEqual(self.read("data"), b"ABCABCAAAA")
        self.assertOnlyFiles("data")


    def test_interrupted_run_leaves_no_file(self):

        proc = subprocess.Popen([TOOL, "pack", "-", "-o", self.path("out")], stdin=subprocess.PIPE,
                                env=child_env())
        proc.stdin.write(b"x" * 100000)
        proc.stdin.flush()
        for _ in range(100):  # wait for the temporary file
            if os.listdir(self.dir):
                break
            time.sleep(0.05)
        self.assertEqual(len(os.listdir(self.dir)), 1)
        proc.send_signal(signal.SIGTERM)
        proc.wait()
        proc.stdin.close()
        self.assertOnlyFiles()


class ProgressLine(ToolCase):
    def run_slowly(self, stderr):
        """crc of 3 MiB fed over more than a second, stderr as given."""
        proc = subprocess.Popen([TOOL, "crc"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=stderr, env=child_env())
        for i in range(3):
            proc.stdin.write(bytes(1 << 20))
            proc.stdin.flush()
            time.sleep(0.7)
        proc.stdin.close()
        out = proc.stdout.read()
        proc.wait()
        self.assertEqual((proc.returncode, out), (0, b"0000  -\n"))

    def test_only_on_a_terminal(self):
        import pty
        master, slave = pty.openpty()
        self.run_slowly(slave)
        os.close(slave)
        shown = b""
        try:
            while chunk := os.read(master, 4096):
                shown += chunk
        except OSError:
            pass
        os.close(master)
        self.assertRegex(shown, rb"\rzorvek crc -: [0-9]+ MiB")
        self.assertTrue(shown.endswith(b"\r\x1b[K"), shown)  # cleared at the end
        with open(self.path("err"), "wb") as err:
            self.run_slowly(err)
        self.assertEqual(self.read("err"), b"")


class Crc(ToolCase):
    def test_lines_like_the_sum_tools(self):
        a = self.write("check", b"123456789")
        b = self.write("rand", samples()["random"])
        e = self.write("empty", b"")
        r = run("crc", a, b, e)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines(), [
            f"bb3d  {a}", f"{crc_arc(samples()['random']):04x}  {b}", f"0000  {e}"])
        self.assertEqual(run("crc", input=b"abc").stdout, b"9738  -\n")

    def test_unreadable_file_is_reported_and_the_rest_still_summed(self):
        a = self.write("check", b"123456789")
        r = run("crc", self.path("missing"), a)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode(), f"bb3d  {a}\n")
        self.assertIn("missing", r.stderr.decode())


class UU(ToolCase):
    def decode_lines_with_binascii(self, text):
        lines = text.split(b"\n")
        self.assertTrue(lines[0].startswith(b"begin "))
        end = lines.index(b"end")
        return b"".join(binascii.a2b_uu(l) for l in lines[1:end])

    def test_binascii_reads_ours_and_we_read_binascii(self):
        for name, data in samples().items():
            src = self.write(name, data)
            r = run("uuencode", src)
            self.assertEqual(r.returncode, 0)
            self.assertRegex(r.stdout.split(b"\n")[0], b"^begin [0-7]{3} " + name.encode() + b"$")
            self.assertTrue(r.stdout.endswith(b"`\nend\n"))
            self.assertEqual(self.decode_lines_with_binascii(r.stdout), data, name)
            for backtick in (True, False):
                body = b"".join(binascii.b2a_uu(data[i:i + 45], backtick=backtick)
                                for i in range(0, len(data), 45))
                text = b"begin 600 x\n" + body + (b"`\n" if backtick else b" \n") + b"end\n"
                r = run("uudecode", input=text)
                self.assertEqual((r.returncode, r.stdout == data), (0, True), (name, r.stderr))

    @unittest.skipUnless(shutil.which("uudecode") and shutil.which("uuencode"), "sharutils not installed")
    def test_sharutils_reads_ours_and_we_read_sharutils(self):
        for name, data in samples().items():
            src = self.write(name, data)
            os.chmod(src, 0o640)
            ours = run("uuencode", src, "--name", "remote.bin").stdout
            theirs = subprocess.run(["uuencode", src, "remote.bin"], capture_output=True,
                                    env=child_env()).stdout
            self.assertEqual(ours, theirs, name)  # the very same text
            self.write("ours.uu", ours)
            subprocess.run(["uudecode", "-o", self.path("by-sharutils"), self.path("ours.uu")], check=True,
                           env=child_env())
            self.assertEqual(self.read("by-sharutils"), data)
            r = run("uudecode", "-f", "-", "-o", self.path("by-us"), input=theirs)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(self.read("by-us"), data)
            # CRLF line ends, as a file that passed through Windows has them.
            r = run("uudecode", input=theirs.replace(b"\n", b"\r\n"))
            self.assertEqual(r.stdout, data)

    def test_malformed_input_names_the_line(self):
        good = run("uuencode", "-", "--name", "n", input=b"x" * 100).stdout
        lines = good.split(b"\n")
        cases = [
            (b"no begin here\n", ["no \"begin\""]),
            (b"\n".join(lines[:3]) + b"\n", ["no \"end\""]),  # cut off
            (b"\n".join([lines[0], lines[1][:-5]] + lines[2:]), ["line 2", "characters"]),
            (b"\n".join([lines[0], lines[1][:20] + b"\x7f" + lines[1][21:]] + lines[2:]), ["line 2", "alphabet"]),
            (b"\n".join([lines[0], lines[1] + b"XYZ"] + lines[2:]), ["line 2", "end"]),
            (b"\n".join(lines[:-3] + [b"`", b"ned", b""]), ["line 6", "end"]),
        ]
        for text, pieces in cases:
            self.write("bad.uu", text)
            r = run("uudecode", self.path("bad.uu"), "-o", self.path("out"))
            self.assertFails(r, "bad.uu", *pieces)
            self.assertOnlyFiles("bad.uu")
        # Leading junk before "begin" is skipped, and a missing "`" line is fine.
        r = run("uudecode", input=b"Subject: hi\n\n" + good.replace(b"`\nend", b"end"))
        self.assertEqual((r.returncode, r.stdout), (0, b"x" * 100))


class Scramblers(ToolCase):
    COMMANDS = [("xor", "EncryptXORBlock"), ("substitute", "EncryptSubstitutionBlock"),
                ("transpose", "EncryptTranspositionBlock")]

    def test_key_from_file_or_environment_matches_the_module(self):
        key = b"s3cret key \xe9"
        self.write("key", key + b"\n")
        for name, data in samples().items():
            if len(data) > 1 << 20:
                data = data[: (1 << 20) + 1000]
            src = self.write(name, data)
            for command, c_name in self.COMMANDS:
                r = run(command, "-f", "--key-file", self.path("key"), src, "-o", self.path("s"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("s"), self.c_scramble(c_name, data, key), (command, name))
                r = run(command, "--key-file", self.path("key"), self.path("s"))
                self.assertEqual(r.stdout, data)
                r = run(command, "--key-env", "ZKEY", input=data, env=dict(os.environb, ZKEY=key))
                self.assertEqual(r.stdout, self.c_scramble(c_name, data, key), (command, name))

    def test_key_from_standard_input_only_for_a_file_input(self):
        src = self.write("data", b"some data")
        r = run("xor", "--key-file", "-", src, input=b"key\n")
        self.assertEqual(r.stdout, self.c_scramble("EncryptXORBlock", b"some data", b"key"))
        self.assertFails(run("xor", "--key-file", "-", input=b"key\n"), "standard input")

    def test_bad_keys_and_missing_key(self):
        src = self.write("data", b"some data")
        self.write("nul", b"ab\0cd")
        self.write("empty", b"\n")
        for command, _ in self.COMMANDS:
            self.assertNotEqual(run(command, src).returncode, 0)  # no key given
            self.assertNotEqual(run(command, "--key", "k", src).returncode, 0)  # no argv keys
            self.assertFails(run(command, "--key-file", self.path("nul"), src, "-o", self.path("o")),
                             "nul", "NUL")
            self.assertFails(run(command, "--key-env", "ZORVEK_SURELY_UNSET", src), "ZORVEK_SURELY_UNSET")
        self.assertFails(run("xor", "--key-file", self.path("empty"), src), "empty", "empty key")
        self.assertEqual(run("transpose", "--key-file", self.path("empty"), src).stdout, b"osemd taa")
        self.assertOnlyFiles("data", "nul", "empty")


if __name__ == "__main__":
    TOOL, LIB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
