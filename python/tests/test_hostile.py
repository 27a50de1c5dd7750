# SPDX-License-Identifier: MIT
"""What a careful user expects when handing over the wrong thing: wrong
types, read-only or non-contiguous buffers, bad keys, limits and values,
cut-off streams and files, refused memory, interruptions, odd names."""
import array
import mmap
import os
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

import zorvek32 as z

RO_MMAP = mmap.mmap(-1, 16, prot=mmap.PROT_READ)
CLOSED_MMAP = mmap.mmap(-1, 16)
CLOSED_MMAP.close()


def released():
    m = memoryview(b"abc")
    m.release()
    return m


def numpy_or_skip():
    return pytest.importorskip("numpy")


# call, exception, the message must contain
HOSTILE = [
    # not buffers at all
    (lambda: z.pack(None), TypeError, "bytes-like object is required, not 'NoneType'"),
    (lambda: z.pack("text"), TypeError, "not 'str'"),
    (lambda: z.crc16([1, 2, 3]), TypeError, "not 'list'"),
    (lambda: z.unpack(42), TypeError, "not 'int'"),
    (lambda: z.encode("text"), TypeError, "not 'str'"),
    (lambda: z.decode(3.5), TypeError, "not 'float'"),
    (lambda: z.Packer().update("text"), TypeError, "not 'str'"),
    (lambda: z.uuencode("text", "name"), TypeError, "not 'str'"),
    # buffers of the wrong shape
    (lambda: z.pack(memoryview(b"abcdef")[::2]), TypeError, "contiguous"),
    (lambda: z.xor(released(), "k"), ValueError, "released"),
    (lambda: z.pack(CLOSED_MMAP), ValueError, "closed"),
    (lambda: z.xor_into(CLOSED_MMAP, "k"), ValueError, "closed"),
    # read-only buffers where the result is written in place
    (lambda: z.xor_into(b"abc", "k"), TypeError, "writable"),
    (lambda: z.substitute_into(memoryview(b"abc"), "k"), TypeError, "writable"),
    (lambda: z.transpose_into(RO_MMAP, "k"), TypeError, "writable"),
    (lambda: z.xor_into(memoryview(bytearray(8)).toreadonly(), "k"), TypeError, "writable"),
    (lambda: z.xor_into(memoryview(bytearray(8))[::2], "k"), TypeError, "contiguous"),
    (lambda: z.xor_into("text", "k"), TypeError, "not 'str'"),
    # keys
    (lambda: z.xor(b"abc", None), TypeError, "key"),
    (lambda: z.xor(b"abc", 7), TypeError, "key"),
    (lambda: z.xor(b"abc", ""), z.InvalidKeyError, "empty key"),
    (lambda: z.substitute(b"abc", b""), z.InvalidKeyError, "empty key"),
    (lambda: z.xor(b"abc", "a\0b"), z.InvalidKeyError, "NUL"),
    (lambda: z.substitute(b"abc", b"\0"), z.InvalidKeyError, "NUL"),
    (lambda: z.transpose(b"abc", "k\0"), z.InvalidKeyError, "NUL"),
    (lambda: z.Scrambler("xor", ""), z.InvalidKeyError, "empty key"),
    (lambda: z.xor(b"abc", "\ud800"), UnicodeEncodeError, "surrogate"),
    (lambda: z.Scrambler("rot13", "k"), ValueError, "'xor', 'substitute' or 'transpose'"),
    (lambda: z.Scrambler(None, "k"), TypeError, ""),
    # limits and values
    (lambda: z.unpack(b"\x82A", limit=-1), ValueError, "negative"),
    (lambda: z.unpack(b"\x82A", limit="10"), TypeError, "limit"),
    (lambda: z.unpack(b"\x82A", limit=1.5), TypeError, "limit"),
    (lambda: z.Unpacker(limit=-5), ValueError, "negative"),
    (lambda: z.unpack(b"\x82A", limit=1), z.LimitExceededError, "offset 0"),
    (lambda: z.crc16(b"", -1), ValueError, "0xFFFF"),
    (lambda: z.crc16(b"", 0x10000), ValueError, "0xFFFF"),
    (lambda: z.crc16(b"", 1.0), TypeError, "value"),
    (lambda: z.Crc16(2 ** 70), ValueError, "0xFFFF"),
    # streams and texts that are cut off or malformed
    (lambda: z.unpack(b"\x05ab"), z.TruncatedStreamError, "offset 0"),
    (lambda: z.unpack(b"\x01A\x80"), z.TruncatedStreamError, "offset 2"),
    (lambda: z.unpacked_size(b"\x7f"), z.TruncatedStreamError, "offset 0"),
    (lambda: z.decode(b"abc"), z.Error, "multiple of 4"),
    (lambda: z.decode("abc\u00e9"), ValueError, "ASCII"),
    (lambda: z.uudecode(b""), z.MalformedUuError, "no \"begin\" line"),
    (lambda: z.uudecode("begin 644 f\n#86)C\n"), z.MalformedUuError, "no \"end\" line"),
    (lambda: z.uudecode("begin 644 f\n#86\n`\nend\n"), z.MalformedUuError, "line 2"),
    (lambda: z.uudecode("begin-base64 644 f\nYWJj\n====\n"), z.MalformedUuError, "base64"),
    (lambda: z.uudecode("begin 999 f\n`\nend\n"), z.MalformedUuError, "octal"),
    (lambda: z.uudecode(5), TypeError, "not 'int'"),
    # names and modes for uuencode
    (lambda: z.uuencode(b"x", ""), z.MalformedUuError, "empty"),
    (lambda: z.uuencode(b"x", "a\nb"), z.MalformedUuError, "line break"),
    (lambda: z.uuencode(b"x", "a\0b"), z.MalformedUuError, "NUL"),
    (lambda: z.uuencode(b"x", 5), TypeError, "name"),
    (lambda: z.uuencode(b"x", "n", -1), ValueError, "mode"),
    (lambda: z.uuencode(b"x", "n", 0o10000), ValueError, "mode"),
    (lambda: z.uuencode(b"x", "n", "644"), TypeError, "mode"),
]


@pytest.mark.parametrize("call,exc,text", HOSTILE, ids=range(len(HOSTILE)))
def test_hostile(call, exc, text):
    with pytest.raises(exc) as e:
        call()
    assert text in str(e.value)


def test_errors_carry_code_and_offset():
    with pytest.raises(z.TruncatedStreamError) as e:
        z.unpack(b"\x82A\x03xy")
    assert isinstance(e.value, ValueError)
    assert (e.value.code, e.value.offset) == (z.ErrorCode.TRUNCATED_STREAM, 2)
    with pytest.raises(z.MalformedUuError) as e:
        z.uudecode("junk\nbegin 644 f\n#86)C\nbad line\n")
    assert (e.value.code, e.value.offset) == (z.ErrorCode.MALFORMED_UU, 4)
    with pytest.raises(z.InvalidKeyError) as e:
        z.xor(b"x", "")
    assert (e.value.code, e.value.offset) == (z.ErrorCode.INVALID_KEY, None)
    # Errors survive pickling (multiprocessing sends them between processes).
    import pickle
    again = pickle.loads(pickle.dumps(e.value))
    assert type(again) is z.InvalidKeyError and again.code == e.value.code and str(again) == str(e.value)


def test_a_refused_key_or_limit_leaves_the_buffer_as_it_was():
    buf = bytearray(b"keep me")
    for call in (lambda: z.xor_into(buf, "a\0"), lambda: z.substitute_into(buf, ""),
                 lambda: z.transpose_into(buf, b"\0")):
        with pytest.raises(z.InvalidKeyError):
            call()
        assert buf == b"keep me"


def test_numpy_read_only_and_strided_arrays():
    np = numpy_or_skip()
    a = np.zeros(16, dtype=np.uint8)
    a.setflags(write=False)
    with pytest.raises(TypeError, match="writable"):
        z.xor_into(a, "k")
    b = np.zeros((4, 4), dtype=np.uint8)[:, 1]
    with pytest.raises(TypeError, match="contiguous"):
        z.transpose_into(b, "k")
    assert z.pack(a) == z.pack(bytes(16))  # read-only is fine to read


def test_empty_inputs():
    assert z.pack(b"") == z.unpack(b"") == z.encode(b"") == z.decode("") == b""
    assert z.unpacked_size(b"") == 0 and z.crc16(b"") == 0
    for name in ("xor", "substitute", "transpose"):
        assert getattr(z, name)(b"", "k") == b""
        getattr(z, name + "_into")(bytearray(), "k")
        getattr(z, name + "_into")(array.array("B"), "k")
    assert z.uudecode(z.uuencode(b"", "empty")) == ("empty", 0o644, b"")
    assert z.uuencode(b"", "empty") == b"begin 644 empty\n`\nend\n"
    # Chunks of zero bytes are valid, even with a limit of 0.
    assert z.unpack(b"\x00\x80A", limit=0) == b""


def test_limits_past_any_memory_mean_no_limit():
    stream = z.pack(b"A" * 1000)
    for limit in (None, 1000, 2 ** 64, 10 ** 30):
        assert z.unpack(stream, limit) == b"A" * 1000
        assert z.Unpacker(limit).update(stream) == b"A" * 1000
    with pytest.raises(z.LimitExceededError) as e:
        z.unpack(b"\xff\x00" * 1_000_000, limit=1000)
    assert e.value.offset == 14  # 7 chunks of 127 fit, the 8th does not


@pytest.mark.parametrize("name", ["plain.txt", "with space", " lead", "trail ", "tab\there",
                                  "\u00fcnic\u00f6de", "\udcff\udcfe", b"raw\xff"])
def test_odd_names_round_trip(name):
    f = z.uudecode(z.uuencode(b"data", name, 0o600))
    assert (f.mode, f.data) == (0o600, b"data")
    assert os.fsencode(f.name) == os.fsencode(name)


def test_refused_memory_is_memory_error():
    # A real refusal: the address space is capped in a child process.
    script = textwrap.dedent("""
        import resource, zorvek32 as z
        stream = b"\\xff\\x00" * 4_000_000          # unpacks to 508 MB
        small = z.pack(bytes(1000))
        big = bytes(300 << 20)                       # packing it needs 400 MiB more
        resource.setrlimit(resource.RLIMIT_AS, (500 << 20, 500 << 20))
        for call in (lambda: z.unpack(stream), lambda: z.pack(big), lambda: z.Unpacker().update(stream)):
            try:
                call()
            except MemoryError:
                pass
            else:
                raise SystemExit("no MemoryError")
        assert z.unpack(small) == bytes(1000)          # and it carries on
        print("ok")
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "ok", done.stderr


def test_interrupted_work_completes_and_the_signal_arrives_after():
    class Alarm(Exception):
        pass

    def handler(signum, frame):
        raise Alarm()

    data = bytes(range(7)) * 1_000_000
    expected = z.pack(data)
    packer = z.Packer()
    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.005)  # once
        with pytest.raises(Alarm):
            while True:
                assert z.pack(data) == expected
                packer.update(data[:1000])
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert z.pack(data) == expected
    packer.update(b"")  # the packer is still usable after the interruption
    packer.finish()


def test_racing_writers_cannot_push_the_packer_out_of_bounds():
    # Another thread scrambles the buffer in place while it is packed and
    # unpacked: the results are garbage, but never a write out of bounds;
    # a stream that grows while it is unpacked is refused.
    buf = bytearray(z.pack(bytes(range(256)) * 2000 + bytes(300_000)) * 8)  # mixed chunks, 4 MB
    stop = threading.Event()

    def scribble():
        while not stop.is_set():
            z.xor_into(buf, b"\x80\x7f\x01")

    t = threading.Thread(target=scribble)
    t.start()
    try:
        for _ in range(50):
            assert len(z.pack(buf)) <= len(buf) + (len(buf) + 2) // 3
            try:
                z.unpack(buf)
            except z.TruncatedStreamError:
                pass
            except RuntimeError as e:
                assert "changed while it was unpacked" in str(e)
    finally:
        stop.set()
        t.join()
