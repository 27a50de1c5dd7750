# SPDX-License-Identifier: MIT
"""The zorvek tool under faults, as a subprocess on real files: inputs it
cannot read, an output folder that does not exist, a full disk (a small
tmpfs, a file size limit, a full device), empty files, interruptions and an
allocator that refuses.  Each time: one clear line, a non-zero exit, no
output or temporary file left, the input untouched.  Cut-off packed streams
and malformed uuencoded files are covered in tool_test.py.

Usage: faults_test.py PATH_TO_ZORVEK PATH_TO_LIBZORVEK32 [REFUSE_MALLOC_SO] [unittest args]
"""
import os
import resource
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_test  # noqa: E402  (the shared harness: run(), ToolCase, assertFails)
from tool_test import ToolCase, child_env  # noqa: E402

SHIM = None
DATA = bytes(range(256)) * 40 + b"A" * 5000  # packs, scrambles and encodes to something


def run(*args, **kwargs):
    return tool_test.run(*args, **kwargs)


def key_args(case):
    return ["--key-file", case.write("key", b"k3y\n")]


# Every command that reads one input and writes one output, with the
# arguments it needs besides them.
COMMANDS = {
    "pack": lambda case: [],
    "unpack": lambda case: [],
    "uuencode": lambda case: [],
    "uudecode": lambda case: [],
    "xor": key_args,
    "substitute": key_args,
    "transpose": key_args,
}


class Faults(ToolCase):
    def assertUntouched(self, name, data):
        self.assertEqual(self.read(name), data, name)

    def valid_input(self, command):
        """An input the command accepts."""
        if command == "unpack":
            return self.c_pack(DATA)
        if command == "uudecode":
            return run("uuencode", "-", "--name", "d", input=DATA).stdout
        return DATA

    def test_inputs_that_cannot_be_read(self):
        os.mkdir(self.path("folder"))
        for command, extra in COMMANDS.items():
            args = extra(self)
            self.assertFails(run(command, *args, self.path("folder"), "-o", self.path("out")),
                             "folder", "directory")
            self.assertFails(run(command, *args, self.path("absent"), "-o", self.path("out")),
                             "absent", "cannot open")
            self.assertFalse(os.path.exists(self.path("out")), command)
        self.assertFails(run("xor", "--key-file", self.path("folder"), self.write("in", DATA)), "folder")
        if os.geteuid() != 0:  # root reads files whatever their mode
            src = self.write("locked", DATA)
            os.chmod(src, 0)
            self.assertFails(run("pack", src, "-o", self.path("out")), "locked", "cannot open")
            os.chmod(src, 0o600)
        self.assertFalse(os.path.exists(self.path("out")))

    def test_output_folder_that_does_not_exist(self):
        for command, extra in COMMANDS.items():
            src = self.write("in", self.valid_input(command))
            before = self.read("in")
            r = run(command, *extra(self), src, "-o", self.path("missing/out"))
            self.assertFails(r, "missing/out", "cannot create")
            self.assertUntouched("in", before)
        self.assertFalse(os.path.exists(self.path("missing")))

    def test_full_disk(self):
        disk = self.path("disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                                 capture_output=True).returncode == 0
        if not mounted:
            self.skipTest("cannot mount a small tmpfs here (needs root)")
        try:
            with open(os.path.join(disk, "old"), "wb") as f:
                f.write(b"previous contents")
            big = os.urandom(200 * 1024)  # more than the disk holds, in any form
            for command, extra in COMMANDS.items():
                src = self.write("in", big if command not in ("unpack", "uudecode") else
                                 self.c_pack(big) if command == "unpack" else
                                 run("uuencode", "-", input=big).stdout)
                before = self.read("in")
                for target in ("new", "old"):
                    r = run(command, "-f", *extra(self), src, "-o", os.path.join(disk, target))
                    self.assertFails(r, target, "No space left")
                    self.assertUntouched("in", before)
                self.assertEqual(sorted(os.listdir(disk)), ["old"], command)
                with open(os.path.join(disk, "old"), "rb") as f:
                    self.assertEqual(f.read(), b"previous contents")
        finally:
            subprocess.run(["umount", disk], check=True)

    def test_file_size_limit(self):
        """A file size limit stands in for a full disk without root: with
        SIGXFSZ ignored the write fails; with it at its default the signal
        ends the tool, which still removes its temporary file."""
        src = self.write("in", os.urandom(100000))
        for ignore in (True, False):
            def limit():
                resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
                if ignore:
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            r = subprocess.run([tool_test.TOOL, "pack", src, "-o", self.path("out")],
                               capture_output=True, env=child_env(), preexec_fn=limit)
            if ignore:
                self.assertFails(r, "out", "write error", "too large")
            else:
                self.assertEqual(r.returncode, -signal.SIGXFSZ)
            self.assertOnlyFiles("in")

    def test_devices_are_written_to_not_replaced(self):
        full, null = self.path("full"), self.path("null")
        try:
            os.mknod(full, stat.S_IFCHR | 0o666, os.makedev(1, 7))
            os.mknod(null, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        except PermissionError:
            full, null = "/dev/full", "/dev/null"
        for command, extra in COMMANDS.items():
            src = self.write("in", self.valid_input(command))
            self.assertFails(run(command, *extra(self), src, "-o", full), "No space left")
            r = run(command, *extra(self), src, "-o", null)
            self.assertEqual((r.returncode, r.stderr), (0, b""), command)
            for device in (full, null):
                self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode), (command, device))
        leftovers = [n for n in os.listdir(self.dir) if "zorvek-" in n]
        self.assertEqual(leftovers, [])

    def test_empty_files(self):
        empty = self.write("empty", b"")
        expected = {
            "pack": b"", "unpack": b"", "xor": b"", "substitute": b"", "transpose": b"",
            "uuencode": b"begin 644 empty\n`\nend\n",
        }
        for command, extra in COMMANDS.items():
            r = run(command, *extra(self), empty, "-o", self.path("out"))
            if command == "uudecode":
                self.assertFails(r, "empty", "begin")
                self.assertFalse(os.path.exists(self.path("out")))
                continue
            self.assertEqual(r.returncode, 0, (command, r.stderr))
            out = self.read("out")
            if command == "uuencode":
                out = out.replace(b"begin 600 ", b"begin 644 ")  # the mode follows the file's
            self.assertEqual(out, expected[command], command)
            os.remove(self.path("out"))
        self.assertEqual(run("crc", empty).stdout, f"0000  {empty}\n".encode())
        self.assertUntouched("empty", b"")

    def test_interrupted_runs_leave_nothing(self):
        for command in ("unpack", "uudecode", "substitute"):
            for sig in (signal.SIGINT, signal.SIGHUP):
                extra = COMMANDS[command](self)
                proc = subprocess.Popen([tool_test.TOOL, command, *extra, "-", "-o", self.path("out")],
                                        stdin=subprocess.PIPE, stderr=subprocess.DEVNULL, env=child_env())
                proc.stdin.write(self.valid_input(command)[:3000])  # a start, and no end yet
                proc.stdin.flush()
                for _ in range(100):
                    if any(n.startswith(".out.zorvek-") for n in os.listdir(self.dir)):
                        break
                    time.sleep(0.05)
                proc.send_signal(sig)
                proc.wait()
                proc.stdin.close()
                self.assertEqual(proc.returncode, -sig, (command, sig))
                self.assertFalse(os.path.exists(self.path("out")), (command, sig))
                self.assertEqual([n for n in os.listdir(self.dir) if "zorvek-" in n], [], (command, sig))

    def test_scarce_memory_is_an_error(self):
        if not SHIM:
            self.skipTest("no allocator shim (sanitizer build)")
        env = dict(os.environb, LD_PRELOAD=SHIM.encode(), ZORVEK_REFUSE_MALLOC_FROM=b"32768")
        for command, extra in COMMANDS.items():
            src = self.write("in", self.valid_input(command))
            before = self.read("in")
            r = run(command, *extra(self), src, "-o", self.path("out"), env=env)
            self.assertFails(r, "out of memory")
            self.assertUntouched("in", before)
            self.assertFalse(os.path.exists(self.path("out")), command)
        self.assertFails(run("crc", src, env=env), "out of memory")


if __name__ == "__main__":
    tool_test.TOOL, tool_test.LIB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rest = sys.argv[3:]
    if rest and rest[0].endswith(".so"):
        SHIM = os.path.abspath(rest.pop(0))
    unittest.main(argv=[sys.argv[0]] + rest)
