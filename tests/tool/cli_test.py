# SPDX-License-Identifier: MIT
"""The zorvek tool's command line as a new user meets it, as a subprocess:
a table of bad arguments (one line naming the word, status 2, never a
signal), outputs treated as gzip treats them (existing files, permissions,
terminals), crc --check beside sha256sum --check on the same manifests, the
modes uudecode gives, closed standard descriptors, full devices, every fatal
signal, and odd file names.

Usage: cli_test.py PATH_TO_ZORVEK PATH_TO_LIBZORVEK32 [unittest args]
"""
import os
import pty
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_test  # noqa: E402  (the shared harness: run(), ToolCase, assertFails)
from tool_test import ToolCase, child_env  # noqa: E402

DATA = b"hello hello hello\n" * 100 + bytes(range(256))


def run(*args, **kwargs):
    return tool_test.run(*args, **kwargs)


def spawn(args, **kwargs):
    """The tool with subprocess.run's own arguments (preexec_fn, stdin...)."""
    kwargs.setdefault("env", child_env())
    kwargs.setdefault("capture_output", "stdout" not in kwargs and "stderr" not in kwargs)
    return subprocess.run([tool_test.TOOL, *args], **kwargs)


def with_umask(mask):
    return lambda: os.umask(mask)


class Arguments(ToolCase):
    STREAMING = ["pack", "unpack", "uuencode", "uudecode", "xor", "substitute", "transpose"]

    def table(self):
        """(arguments, status, pieces of the one line on standard error)."""
        key = ["--key-file", "key"]
        rows = [
            ([], 2, ["no command"]),
            (["packk", "in"], 2, ["unknown command 'packk'", "did you mean 'pack'"]),
            (["encode"], 2, ["'encode'", "'uuencode'"]),
            ([b"\xff\xfe"], 2, ["unknown command"]),
            (["help"], 0, []),
            (["help", "crc"], 0, []),
            (["help", "nosuch"], 2, ["unknown command 'nosuch'"]),
            (["help", "crc", "pack"], 2, ["unexpected argument 'pack'"]),
            (["-V"], 2, ["unknown option '-V'", "--version"]),
            (["--versoin"], 2, ["'--versoin'", "--version"]),
            (["-o", "x", "pack"], 2, ["'-o'", "after the command"]),
            (["--"], 2, ["no command"]),
            (["--version"], 0, []),
            (["demo", "extra"], 2, ["demo", "unexpected argument 'extra'"]),
            # --limit: sizes as CLI11 reads them, and nothing else.
            (["pack", "--threads"], 2, ["--threads", "needs a value"]),
            (["pack", "--threads", "", "in.txt"], 2, ["--threads", "not a number"]),
            (["pack", "--threads", "0", "in.txt"], 2, ["--threads", "no thread"]),
            (["pack", "--threads", "-2", "in.txt"], 2, ["--threads"]),
            (["pack", "--threads", "4x", "in.txt"], 2, ["--threads", "'4x'"]),
            (["pack", "--threads", "65", "in.txt"], 2, ["--threads", "too many"]),
            (["pack", "--threads", "9" * 400, "in.txt"], 2, ["--threads", "too many"]),
            (["unpack", "--limit"], 2, ["--limit", "needs a value"]),
            (["unpack", "--limit", "", "in.pk"], 2, ["--limit", "not a size"]),
            (["unpack", "--limit", "1x", "in.pk"], 2, ["--limit", "'1x'", "unit"]),
            (["unpack", "--limit", "1.5M", "in.pk"], 2, ["--limit", "'1.5M'"]),
            (["unpack", "--limit", "-1", "in.pk"], 2, ["--limit", "negative"]),
            (["unpack", "--limit=-5", "in.pk"], 2, ["--limit", "negative"]),
            (["unpack", "--limit", "18446744073709551616", "in.pk"], 2, ["--limit", "too large"]),
            (["unpack", "--limit", "9" * 400, "in.pk"], 2, ["--limit", "too large"]),
            (["unpack", "--limit", "16E", "in.pk"], 2, ["--limit", "too large"]),
            (["unpack", "--limit", "1", "--limit", "2", "in.pk"], 2, ["--limit", "more than once"]),
            (["unpack", "--limit", "1k", "in.pk"], 1, ["in.pk", "limit"]),
            (["unpack", "--limit", "0", "in.pk"], 1, ["in.pk", "limit"]),
            (["unpack", "--limit", "64M", "in.pk"], 0, []),
            (["unpack", "--limit", " 3 kib ", "in.pk"], 0, []),
            (["unpack", "--limit", "1EiB", "in.pk"], 0, []),
            (["unpack", "--limit", "3Ki", "in.pk"], 0, []),
            (["unpack", "--limit", "2KB", "in.pk"], 1, ["limit of 2048 bytes"]),
            (["unpack", "--limit", "+5", "in.pk"], 1, ["limit"]),
            (["unpack", "--limit", "1\n2", "in.pk"], 2, ["--limit", "'1\\n2'"]),
            (["pack", "-f", "-f", "in", "-o", "/dev/null"], 0, []),
            (["pack", "in", "-o", "/dev/null", "--force"], 0, []),
            # --mode and the name of uuencode.
            (["uuencode", "-m", "9", "in"], 2, ["--mode", "'9'", "octal"]),
            (["uuencode", "-m", "", "in"], 2, ["--mode", "''"]),
            (["uuencode", "-m", "notes.txt", "in"], 2, ["--mode", "'notes.txt'"]),
            (["uuencode", "-m", "-1", "in"], 2, ["--mode", "'-1'"]),
            (["uuencode", "-m", "17777", "in"], 2, ["--mode", "'17777'"]),
            (["uuencode", "-m", "7" * 100, "in"], 2, ["--mode"]),
            (["uuencode", "-m"], 2, ["--mode", "needs a value"]),
            (["uuencode", "-m", "644", "-m", "600", "in"], 2, ["--mode", "more than once"]),
            (["uuencode", "-m", "0644", "in"], 0, []),
            (["uuencode", "--name", "", "in"], 2, ["empty name"]),
            (["uuencode", "in", ""], 2, ["empty name"]),
            (["uuencode", "--name", "a", "in", "b"], 2, ["once"]),
            (["uuencode", "--name"], 2, ["--name", "needs a value"]),
            (["uuencode", "-n", "a", "-n", "b", "in"], 2, ["--name", "more than once"]),
            (["uuencode", "-n", "a\rb", "in"], 2, ["uuencode", "line break"]),
            (["uuencode", "in", "a\nb"], 2, ["uuencode", "name", "line break"]),
            (["uuencode", "in", "n" * 5000], 2, ["uuencode", "name is longer"]),
            (["uuencode", "in", "name", "more"], 2, ["unexpected argument 'more'"]),
            (["uuencode", "remote.txt"], 1, ["remote.txt", "cannot open", "zorvek uuencode - NAME"]),
            # The key: never on the command line.
            (["xor", "--key", "abc", "in"], 2, ["xor", "refused on purpose", "--key-file", "--key-env"]),
            (["xor", "--key=abc", "in"], 2, ["refused on purpose"]),
            (["substitute", "-k", "abc", "in"], 2, ["refused on purpose"]),
            (["xor", "in"], 2, ["no key", "--key-file"]),
            (["xor", "--key-file", "key", "--key-env", "K", "in"], 2, ["not both"]),
            (["xor", "--key-file", "", "in"], 2, ["--key-file", "empty"]),
            (["xor", "--key-file"], 2, ["--key-file", "needs a value"]),
            (["xor", "--key-file", "key", "--key-file", "key", "in"], 2, ["--key-file", "more than once"]),
            (["xor", "--key-env", "", "in"], 2, ["--key-env", "not a variable name"]),
            (["xor", "--key-env", "A=B", "in"], 2, ["--key-env", "'A=B'"]),
            (["xor", "--key-env", "K", "--key-env", "K", "in"], 2, ["--key-env", "more than once"]),
            (["xor", "--key-env", "K" * 10000, "in"], 1, ["not set"]),
            (["xor", "--key-file", "-"], 2, ["standard input already holds the data"]),
            (["xor", "--key-file", "absent", "in"], 1, ["absent", "cannot open"]),
            (["xor", "--key-env", "ZORVEK_SURELY_UNSET", "in"], 1, ["ZORVEK_SURELY_UNSET", "not set"]),
            (["transpose", "--key-file", "key", "--", "in"], 0, []),
            # crc and its checking flags.
            (["crc", "--quiet", "in"], 2, ["--quiet", "--check"]),
            (["crc", "--status", "in"], 2, ["--status", "--check"]),
            (["crc", ""], 2, ["empty"]),
            (["crc", "--chek", "in"], 2, ["unknown option '--chek'", "'--check'"]),
            (["crc", "--check", "absent"], 1, ["absent", "cannot open"]),
            (["crc", "--check", "in"], 1, ["no properly formatted"]),
            (["crc", "absent", "in"], 1, ["absent"]),
        ]
        for command in self.STREAMING:
            extra = key if command in ("xor", "substitute", "transpose") else []
            rows += [
                ([command, *extra, "-o"], 2, [command, "--output", "needs a value"]),
                ([command, *extra, "in", "-o", ""], 2, ["--output", "empty"]),
                ([command, *extra, "in", "--output="], 2, ["--output"]),
                ([command, *extra, "in", "-o", "a", "-o", "b"], 2, ["--output", "more than once"]),
                ([command, *extra, ""], 2, ["INPUT", "empty"]),
                ([command, *extra, "--bogus", "in"], 2, [command, "unknown option '--bogus'"]),
                ([command, *extra, "--forse", "in"], 2, ["'--forse'", "did you mean '--force'"]),
                ([command, *extra, "in", "x", "y"], 2, ["unexpected argument"]),
                ([command, *extra, "in", "a b", "c d"], 2, ["unexpected argument '" + ("c d" if command == "uuencode" else "a b") + "'"]),
                ([command, *extra, "absent"], 1, ["absent", "cannot open"]),
                ([command, *extra, "in", "-o", "x" * 5000], 1, ["cannot create"]),
                ([command, "--help"], 0, []),
            ]
        return rows

    def test_every_bad_argument_is_one_line_and_its_status(self):
        self.write("in", DATA)
        self.write("in.pk", self.c_pack(DATA))
        self.write("key", b"k3y\n")
        for args, status, pieces in self.table():
            with self.subTest(args=args):
                r = run(*args, input=b"", cwd=self.dir)
                self.assertGreaterEqual(r.returncode, 0, "ended by a signal")
                self.assertEqual(r.returncode, status, r.stderr)
                if status == 0:
                    self.assertEqual(r.stderr, b"")
                    continue
                err = r.stderr.decode(errors="replace")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("zorvek: "), err)
                for piece in pieces:
                    self.assertIn(piece, err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "in.pk", "key"])

    def test_help_lists_every_option_with_examples_and_exit_statuses(self):
        top = run("--help").stdout.decode()
        self.assertTrue(top.startswith("Usage: zorvek "), top)
        for command in self.STREAMING + ["crc", "demo", "help"]:
            self.assertRegex(top, rf"\n  {command} ")
            for text in (run(command, "--help").stdout.decode(), run("help", command).stdout.decode()):
                self.assertTrue(text.startswith(f"Usage: zorvek {command} "), text)
                self.assertIn("\nExamples:\n  zorvek ", text)
                self.assertIn("\nExit status:\n  0  success\n  1  ", text)
                self.assertIn("  2  a usage error", text)
        pack = run("pack", "--help").stdout.decode()
        for option in ("-o, --output FILE", "-f, --force", "-h, --help"):
            self.assertIn(option, pack)
        self.assertIn("--limit SIZE", run("unpack", "--help").stdout.decode())
        crc = run("crc", "--help").stdout.decode()
        for option in ("--check", "--quiet", "--status", "--strict", "--warn", "--ignore-missing"):
            self.assertIn(option, crc)
        xor = run("xor", "--help").stdout.decode()
        self.assertIn('exactly one trailing "\\n" or "\\r\\n"', xor)
        self.assertEqual(run("--version").stdout, b"zorvek 3.2.1\n")

    def test_key_file_loses_exactly_one_line_end(self):
        src = self.write("in", DATA)
        for content, key in [(b"k\n", b"k"), (b"k\r\n", b"k"), (b"k\r", b"k\r"), (b"k\n\n", b"k\n"),
                             (b"k\r\r\n", b"k\r"), (b"k", b"k"), (b"\r\n\r\n", b"\r\n")]:
            self.write("key", content)
            r = run("xor", "--key-file", self.path("key"), src)
            self.assertEqual(r.stdout, self.c_scramble("EncryptXORBlock", DATA, key), content)

    def test_demo_rows_show_the_checksum_of_their_output(self):
        out = run("demo").stdout.decode()
        rows = {line[:22].strip(): line.split() for line in out.splitlines() if line.endswith(" ok")}
        self.assertEqual(rows["pack / unpack"][-3], rows["streaming pack + crc"][-3])
        self.assertIn("crc: the CRC-16/ARC of the bytes it", out)


class Outputs(ToolCase):
    def test_existing_output_needs_force_and_keeps_its_permissions(self):
        src = self.write("in", DATA)
        os.chmod(src, 0o640)
        for command in ("pack", "uuencode", "xor"):
            extra = ["--key-file", self.write("key", b"k")] if command == "xor" else []
            self.write("out", b"previous")
            os.chmod(self.path("out"), 0o600)
            r = run(command, *extra, src, "-o", self.path("out"))
            self.assertFails(r, "out", "already exists", "-f")
            self.assertEqual(r.returncode, 1)
            self.assertEqual(self.read("out"), b"previous")
            r = run(command, *extra, "-f", src, "-o", self.path("out"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotEqual(self.read("out"), b"previous")
            self.assertEqual(stat.S_IMODE(os.stat(self.path("out")).st_mode), 0o600, command)
            # A new file takes the input's permission bits.
            os.remove(self.path("out"))
            self.assertEqual(run(command, *extra, src, "-o", self.path("out")).returncode, 0)
            self.assertEqual(stat.S_IMODE(os.stat(self.path("out")).st_mode), 0o640, command)
            os.remove(self.path("out"))
        # From standard input: 0666 less the umask.
        r = spawn(["pack", "-o", self.path("out")], input=DATA, preexec_fn=with_umask(0o027))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out")).st_mode), 0o640)
        # Through a symbolic link the file it names is replaced, with -f.
        os.symlink("out", self.path("link"))
        self.assertFails(run("pack", src, "-o", self.path("link")), "link", "already exists")
        self.assertEqual(run("pack", "-f", src, "-o", self.path("link")).returncode, 0)
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertEqual(self.read("out"), self.c_pack(DATA))
        # A link that names nothing is there all the same.
        os.symlink("nowhere", self.path("dangling"))
        self.assertFails(run("pack", src, "-o", self.path("dangling")), "dangling", "already exists")
        self.assertEqual(run("pack", "-f", src, "-o", self.path("dangling")).returncode, 0)
        self.assertEqual(self.read("dangling"), self.c_pack(DATA))

    def test_setuid_and_sticky_bits_are_not_copied(self):
        src = self.write("in", DATA)
        os.chmod(src, 0o4755)
        self.assertEqual(run("pack", src, "-o", self.path("out")).returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out")).st_mode), 0o755)

    def terminal_run(self, args):
        """The tool with standard output on a terminal, which is read as it
        writes; the CompletedProcess, stdout being what the terminal got."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([tool_test.TOOL, *args], stdin=subprocess.DEVNULL, stdout=slave,
                                stderr=subprocess.PIPE, env=child_env())
        os.close(slave)
        shown = b""
        while True:
            if select.select([master], [], [], 0.05)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO: the tool has closed the terminal
                    break
                if not chunk:
                    break
                shown += chunk
            elif proc.poll() is not None:
                break
        err = proc.stderr.read()
        proc.stderr.close()
        proc.wait(timeout=20)
        os.close(master)
        return subprocess.CompletedProcess(args, proc.returncode, shown, err)

    def test_binary_output_to_a_terminal_needs_force(self):
        src = self.write("in", DATA)
        packed = self.write("in.pk", self.c_pack(DATA))
        key = self.write("key", b"k")
        for args in (["pack", src], ["unpack", packed], ["xor", "--key-file", key, src],
                     ["uudecode", self.write("in.uu", run("uuencode", src).stdout)]):
            r = self.terminal_run(args)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(b"terminal", r.stderr)
            self.assertIn(b"-f", r.stderr)
            self.assertEqual(self.terminal_run([args[0], "-f", *args[1:]]).returncode, 0, args)
        # Text is fine there.
        for args in (["uuencode", src], ["crc", src], ["demo"]):
            r = self.terminal_run(args)
            self.assertEqual((r.returncode, r.stderr), (0, b""), args)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "in.pk", "in.uu", "key"])

    def test_a_terminal_on_standard_input_is_announced_before_the_wait(self):
        master, slave = pty.openpty()
        proc = subprocess.Popen([tool_test.TOOL, "unpack", "-o", self.path("out")], stdin=slave,
                                stderr=subprocess.PIPE, env=child_env())
        os.close(slave)
        ready, _, _ = select.select([proc.stderr], [], [], 20)
        self.assertTrue(ready, "nothing said before waiting")
        self.assertIn(b"terminal", proc.stderr.readline())
        os.write(master, b"\x04")  # Ctrl-D: the end of the input
        self.assertEqual(proc.wait(timeout=20), 0)
        proc.stderr.close()
        os.close(master)
        self.assertEqual(self.read("out"), b"")


class Check(ToolCase):
    """crc --check against sha256sum --check on manifests of the same shape."""

    NAMES = ["plain", "with space", "new\nline", "back\\slash", "-dash", b"\xff\xfe latin", "cr\rname"]

    def setUp(self):
        super().setUp()
        if not shutil.which("sha256sum"):
            self.skipTest("no sha256sum")
        for i, name in enumerate(self.NAMES):
            with open(os.path.join(os.fsencode(self.dir), os.fsencode(name)), "wb") as f:
                f.write(DATA[: 100 + i])

    def both(self, args, **kwargs):
        """(ours, theirs) for the same arguments in the test folder."""
        ours = spawn(["crc", *args], cwd=self.dir, **kwargs)
        theirs = subprocess.run(["sha256sum", *args], cwd=self.dir, capture_output=True, **kwargs)
        return ours, theirs

    def warnings(self, r, tool):
        lines = r.stderr.decode(errors="replace").splitlines()
        return [re.sub(r"SHA256|CRC-16|ours.sum|theirs.sum", "X", l.replace(tool + ":", "T:")) for l in lines
                if "WARNING" in l or
                "improperly formatted" in l or "no properly formatted" in l]

    def assertSame(self, ours, theirs):
        self.assertEqual(ours.stdout, theirs.stdout)
        self.assertEqual(ours.returncode, theirs.returncode, ours.stderr)
        self.assertEqual(self.warnings(ours, "zorvek"), self.warnings(theirs, "sha256sum"))

    def manifests(self):
        ours, theirs = self.both(["--", *[os.fsencode(n) for n in self.NAMES]])
        self.assertEqual(ours.returncode, 0)
        # The same lines but for the checksum, escapes included.
        strip = lambda out: re.sub(rb"(?m)^(\\?)[0-9a-f]+  ", rb"\1  ", out)
        self.assertEqual(strip(ours.stdout), strip(theirs.stdout))
        self.assertIn(b"\\", ours.stdout)
        return ours.stdout, theirs.stdout

    def write_pair(self, ours, theirs):
        self.write("ours.sum", ours)
        self.write("theirs.sum", theirs)

    def check(self, *flags):
        ours = spawn(["crc", "--check", *flags, "ours.sum"], cwd=self.dir)
        theirs = subprocess.run(["sha256sum", "--check", *flags, "theirs.sum"], cwd=self.dir,
                                capture_output=True)
        self.assertSame(ours, theirs)
        return ours

    def test_output_checks_back(self):
        ours, theirs = self.manifests()
        self.write_pair(ours, theirs)
        r = self.check()
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"\\new\\nline: OK\n", r.stdout)
        # Read from standard input too.
        a = spawn(["crc", "-c", "-"], cwd=self.dir, input=ours)
        b = subprocess.run(["sha256sum", "-c", "-"], cwd=self.dir, input=theirs, capture_output=True)
        self.assertSame(a, b)

    def test_failures_missing_files_and_bad_lines(self):
        ours, theirs = self.manifests()
        bad = (b"junk\n\n# a comment\nabcd f\n  \\zz  \\q\n0000  \n")
        self.write_pair(ours + bad, theirs + bad)
        with open(self.path("plain"), "ab") as f:
            f.write(b"changed")
        os.remove(self.path("with space"))
        for flags in ([], ["--quiet"], ["--status"], ["--strict"], ["--warn"], ["--ignore-missing"],
                      ["--quiet", "--strict", "--warn"], ["--warn", "--status"], ["--status", "--quiet"]):
            with self.subTest(flags=flags):
                r = self.check(*flags)
                self.assertEqual(r.returncode, 1)
        r = self.check()
        self.assertIn(b"plain: FAILED\n", r.stdout)
        self.assertIn(b"with space: FAILED open or read\n", r.stdout)

    def test_only_bad_lines_and_strictness(self):
        ours, theirs = self.manifests()
        self.write_pair(b"junk\n", b"junk\n")
        self.assertEqual(self.check().returncode, 1)
        self.write_pair(ours + b"junk\n", theirs + b"junk\n")
        self.assertEqual(self.check().returncode, 0)
        self.assertEqual(self.check("--strict").returncode, 1)
        # A name cut at a NUL would be another file's: a bad line, not a check of "plain".
        r = spawn(["crc", "--check", "-"], cwd=self.dir, input=b"0000  plain\0x\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"no properly formatted", r.stderr)
        # Every listed file missing, with --ignore-missing.
        for name in self.NAMES:
            os.remove(os.path.join(os.fsencode(self.dir), os.fsencode(name)))
        self.write_pair(ours, theirs)
        self.assertEqual(self.check("--ignore-missing").returncode, 1)


class UudecodeModes(ToolCase):
    def decode(self, mode, umask, *args):
        text = f"begin {mode} remote\n#86)C\n`\nend\n".encode()
        r = spawn(["uudecode", *args, "-o", self.path("out")], input=text, preexec_fn=with_umask(umask))
        self.assertEqual(r.returncode, 0, r.stderr)
        return stat.S_IMODE(os.stat(self.path("out")).st_mode)

    def test_the_begin_line_mode_less_the_umask_and_no_special_bits(self):
        for mode, umask, expected in [("755", 0o022, 0o755), ("755", 0o077, 0o700), ("600", 0, 0o600),
                                      ("4755", 0o022, 0o755), ("6777", 0, 0o777), ("1777", 0o002, 0o775),
                                      ("0", 0o022, 0), ("44", 0, 0o44)]:
            self.assertEqual(self.decode(mode, umask), expected, (mode, umask))
            os.remove(self.path("out"))
        # A file that is replaced keeps its own permissions.
        self.write("out", b"old")
        os.chmod(self.path("out"), 0o640)
        self.assertEqual(self.decode("777", 0, "-f"), 0o640)
        self.assertEqual(self.read("out"), b"abc")

    def test_uuencode_writes_the_mode_as_sharutils(self):
        src = self.write("in", b"x")
        for mode, line in [(0o644, b"begin 644 in\n"), (0o44, b"begin 44 in\n"), (0, b"begin 0 in\n"),
                           (0o4755, b"begin 755 in\n")]:
            os.chmod(src, mode)
            self.assertEqual(run("uuencode", src).stdout.split(b"\n")[0] + b"\n", line)
            if shutil.which("uuencode"):
                theirs = subprocess.run(["uuencode", src, "in"], capture_output=True).stdout
                self.assertEqual(run("uuencode", src, "in").stdout, theirs)
        os.chmod(src, 0o644)
        r = spawn(["uuencode", "-", "name"], input=b"x", preexec_fn=with_umask(0o077))
        self.assertEqual(r.stdout.split(b"\n")[0], b"begin 600 name")

    def test_lines_before_begin_are_skipped_whatever_their_length(self):
        body = run("uuencode", "-", "n", input=DATA).stdout
        r = run("uudecode", input=b"X-Header: " + b"h" * 100000 + b"\n\n" + body)
        self.assertEqual((r.returncode, r.stdout), (0, DATA), r.stderr)
        long_line = body.replace(b"\n`\n", b"\n" + b"`" * 5000 + b"\n", 1)
        self.assertFails(run("uudecode", input=long_line), "too long")


class Descriptors(ToolCase):
    def closed(self, fds, args, **kwargs):
        def close():
            for fd in fds:
                os.close(fd)
        if "input" not in kwargs:
            kwargs.setdefault("stdin", subprocess.DEVNULL)
        return spawn(args, preexec_fn=close, **kwargs)

    def test_closed_standard_descriptors(self):
        src = self.write("in", DATA)
        expected = self.c_pack(DATA)
        # Closed outputs: the temporary file never lands on 1 or 2.
        for fds in ([1], [2], [1, 2]):
            with open(src, "rb") as stdin:
                r = self.closed(fds, ["pack", "-", "-o", self.path("out")], stdin=stdin,
                                stdout=None if 1 in fds else subprocess.PIPE,
                                stderr=None if 2 in fds else subprocess.PIPE)
            self.assertEqual(r.returncode, 0, fds)
            self.assertEqual(self.read("out"), expected, fds)
            os.remove(self.path("out"))
        # Writing to a closed standard output is an error, not a success.
        for args in (["pack", src], ["crc", src], ["demo"], ["--help"], ["crc", "--check", "-"]):
            manifest = f"0000  {src}\n".encode() if "--check" in args else None
            r = self.closed([1], args, stdout=None, stderr=subprocess.PIPE, input=manifest)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(b"standard output: write error", r.stderr)
        # A closed standard input is an error to read, and leaves nothing.
        r = self.closed([0], ["unpack", "-o", self.path("out")], stdin=None, capture_output=True)
        self.assertFails(r, "standard input", "read error")
        self.assertOnlyFiles("in")

    def test_full_devices(self):
        src = self.write("in", DATA)
        for args in (["crc", src], ["demo"], ["--help"], ["pack", "--help"], ["uuencode", src]):
            with open("/dev/full", "wb") as full:
                r = spawn(args, stdout=full, stderr=subprocess.PIPE)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(b"No space left", r.stderr)
            self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        self.write("sums", run("crc", src).stdout)
        with open("/dev/full", "wb") as full:
            r = spawn(["crc", "--check", self.path("sums")], stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 1)
        # A file of many blocks, so that the next block is being read when a
        # write fails: the same one line, and no wait for more.
        big = self.write("big", (DATA + bytes(range(97))) * 5000)
        packed = self.write("big.pk", run("pack", big).stdout)
        for args in (["pack", big], ["pack", "--threads", "3", big], ["uuencode", big], ["unpack", packed]):
            with open("/dev/full", "wb") as full:
                r = spawn(args + ["-f"], stdout=full, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(b"No space left", r.stderr, args)
            self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)


class Signals(ToolCase):
    FATAL = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1",
             "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGXCPU", "SIGXFSZ",
             "SIGVTALRM", "SIGPROF", "SIGSYS", "SIGIO", "SIGPWR", "SIGRTMIN", "SIGRTMAX"]

    def start(self, preexec_fn=None):
        proc = subprocess.Popen([tool_test.TOOL, "pack", "-", "-o", self.path("out")], stdin=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=child_env(), preexec_fn=preexec_fn)
        proc.stdin.write(DATA)
        proc.stdin.flush()
        for _ in range(200):
            if os.listdir(self.dir):
                break
            time.sleep(0.02)
        self.assertEqual(len(os.listdir(self.dir)), 1, "no temporary file")
        return proc

    def test_every_fatal_signal_removes_the_temporary_file_and_ends_the_tool(self):
        for name in self.FATAL:
            sig = getattr(signal, name, None)
            if sig is None:
                continue
            with self.subTest(signal=name):
                proc = self.start()
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=20), -sig)
                proc.stdin.close()
                self.assertOnlyFiles()

    def test_a_signal_ignored_at_start_stays_ignored(self):
        proc = self.start(preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        proc.send_signal(signal.SIGHUP)
        time.sleep(0.2)
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=20), 0)
        self.assertEqual(self.read("out"), self.c_pack(DATA))


class OddNames(ToolCase):
    NAMES = ["with space", "new\nline", "-dash", b"\xff\xfe latin", "back\\slash", "tab\there", "L" * 240]

    def p(self, name):
        return os.path.join(os.fsencode(self.dir), os.fsencode(name))

    def test_names_work_everywhere(self):
        for name in self.NAMES:
            with self.subTest(name=name):
                src = self.p(name)
                with open(src, "wb") as f:
                    f.write(DATA)
                packed, back = src + b".pk", src + b".out"
                self.assertEqual(spawn(["pack", "-o", packed, "--", src]).returncode, 0)
                self.assertEqual(spawn(["unpack", "-o", back, "--", packed]).returncode, 0)
                with open(back, "rb") as f:
                    self.assertEqual(f.read(), DATA)
                # Relative, after "--", so that a leading dash is a name.
                rel = os.fsencode(name)
                r = spawn(["crc", "--", rel], cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(spawn(["crc", "--check", "-"], cwd=self.dir, input=r.stdout).returncode, 0)
                r = spawn(["uuencode", "--", rel], cwd=self.dir)
                if b"\n" in rel:
                    self.assertEqual(r.returncode, 2)
                    self.assertIn(b"line break", r.stderr)
                    self.assertEqual(r.stderr.count(b"\n"), 1)
                else:
                    self.assertEqual(r.stdout.split(b"\n")[0], b"begin 644 " + rel)
                    self.assertEqual(spawn(["uudecode"], input=r.stdout).stdout, DATA)
                # A missing file of that name: still one line.
                r = spawn(["pack", "--", src + b".absent"])
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                for f in (src, packed, back):
                    os.remove(f)
        self.assertOnlyFiles()


if __name__ == "__main__":
    tool_test.TOOL, tool_test.LIB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
