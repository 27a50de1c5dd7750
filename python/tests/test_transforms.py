# SPDX-License-Identifier: MIT
"""The one-call functions: fixed vectors shared with the C++ tests, round
trips, and the same results from every kind of buffer."""
import zlib

import pytest

import zorvek32 as z
from conftest import READABLE, WRITABLE, random_bytes, scramble_golden

ASCENDING = bytes(range(130))

PACKED = [  # input, packed stream (the C++ tests' table)
    (b"", ""),
    (b"A", "01 41"),
    (b"AB", "02 41 42"),
    (b"AA", "82 41"),
    (b"AAA", "83 41"),
    (b"ABC", "03 41 42 43"),
    (b"AAB", "82 41 01 42"),
    (b"ABB", "01 41 82 42"),
    (b"AABB", "82 41 82 42"),
    (b"ABCCC", "02 41 42 83 43"),
    (b"A" * 127, "ff 41"),
    (b"A" * 128, "ff 41 01 41"),
    (b"A" * 130, "ff 41 83 41"),
    (ASCENDING, "7f " + ASCENDING[:127].hex(" ") + " 03 7f 80 81"),
]


@pytest.mark.parametrize("data,packed", PACKED, ids=range(len(PACKED)))
def test_pack_vectors(data, packed):
    stream = bytes.fromhex(packed)
    assert z.pack(data) == stream
    assert z.unpack(stream) == data
    assert z.unpacked_size(stream) == len(data)


@pytest.mark.parametrize("method,key,data,expected", scramble_golden())
def test_scramble_vectors(method, key, data, expected):
    assert getattr(z, method)(data, key) == expected
    buf = bytearray(data)
    getattr(z, method + "_into")(buf, key)
    assert buf == expected


def test_checksum_vectors():
    assert z.crc16(b"123456789") == 0xBB3D
    assert z.crc16(b"abc") == 0x9738
    assert z.crc16(b"") == 0
    assert z.crc16(bytes([128])) == 0xA001
    assert z.crc16(bytes(1000)) == 0
    assert z.crc16(bytes(37) + b"123456789") == 0xBB3D
    # Continued like zlib.crc32, from any cut.
    data = bytes(range(256)) * 40
    for cut in (0, 1, 5000, len(data)):
        assert z.crc16(data[cut:], z.crc16(data[:cut])) == z.crc16(data)


def test_encoding_vectors():
    assert z.encode(b"Cat") == b"0V%T"
    assert z.encode(bytes(3)) == b"````"
    assert z.encode(b"\xff\xff\xff") == b"____"
    assert z.encode(b"Cat!") == b"0V%T(0``"
    assert z.encode(b"") == b""
    assert z.decode(b"0V%T") == z.decode("0V%T") == b"Cat"
    assert z.decode(b"    ") == z.decode(b"````") == bytes(3)
    assert z.decode(bytes(4)) == b"\x82\x08\x20"
    assert z.decode(b"\xa0\xe0\x60\x20") == bytes(3)
    assert z.decode("") == b""


def test_keys_as_str_are_utf8():
    data = b"The quick brown fox jumps over the lazy dog"
    for method in (z.xor, z.substitute, z.transpose):
        assert method(data, "ключ") == method(data, "ключ".encode()) == method(data, bytearray("ключ".encode()))
    # A key's bytes count as unsigned values: 0xFF keys are not sign-extended.
    assert z.xor(b"\x00\x0f", b"\xff") == b"\xff\xf0"


@pytest.mark.parametrize("n", [0, 1, 2, 3, 4, 127, 128, 129, 1000, 4097, 70001, 300000])
def test_round_trips(rng, n):
    for alphabet in (2, 256):
        data = random_bytes(rng, n, alphabet)
        packed = z.pack(data)
        assert len(packed) <= n + (n + 2) // 3
        assert z.unpack(packed) == data
        assert z.unpack(packed, limit=n) == data
        encoded = z.encode(data)
        assert len(encoded) == (n + 2) // 3 * 4
        assert z.decode(encoded)[:n] == data
        for method in (z.xor, z.substitute, z.transpose):
            once = method(data, "s3cret")
            assert len(once) == n
            assert method(once, "s3cret") == data
        assert z.crc16(data) == z.crc16(data[n // 2:], z.crc16(data[:n // 2]))


@pytest.mark.parametrize("kind", READABLE)
def test_every_readable_buffer_gives_the_same(rng, kind):
    data = random_bytes(rng, 5000, 3)
    view = READABLE[kind](data)
    packed = z.pack(data)
    assert z.pack(view) == packed
    assert z.unpack(READABLE[kind](packed)) == data
    assert z.unpacked_size(READABLE[kind](packed)) == len(data)
    assert z.crc16(view) == z.crc16(data)
    assert z.encode(view) == z.encode(data)
    assert z.decode(READABLE[kind](z.encode(data))) == z.decode(z.encode(data))
    assert z.substitute(view, b"k") == z.substitute(data, b"k")
    assert z.uudecode(READABLE[kind](z.uuencode(data, "f"))).data == data


def error_of(call):
    with pytest.raises(z.Error) as e:
        call()
    return type(e.value), e.value.code, e.value.offset


@pytest.mark.parametrize("kind", READABLE)
def test_long_inputs_of_every_kind(kind):
    # Several blocks of literals and runs: inputs other threads could change
    # are read a block at a time, and must give what bytes give.
    data = bytes(range(256)) * 300 + bytes(70_000) + b"xy" * 40_000 + b"z" * 1000
    stream = z.pack(data)
    assert z.pack(READABLE[kind](data)) == stream
    assert z.unpack(READABLE[kind](stream)) == data
    assert z.unpack(READABLE[kind](stream), limit=len(data)) == data
    for limit in (0, 1000, 100_000, len(data) - 1):
        assert error_of(lambda: z.unpack(READABLE[kind](stream), limit)) == \
            error_of(lambda: z.unpack(stream, limit))
    for cut in (stream[:-1], stream[:70_001], stream + b"\x05"):
        assert error_of(lambda: z.unpack(READABLE[kind](cut))) == error_of(lambda: z.unpack(cut))


def test_multibyte_items_are_read_as_their_bytes():
    import array
    a = array.array("I", range(1000))
    assert z.pack(a) == z.pack(a.tobytes())
    assert z.crc16(a) == z.crc16(a.tobytes())
    np = pytest.importorskip("numpy")
    m = np.arange(600, dtype=np.int32).reshape(20, 30)  # C-contiguous, 2-D
    assert z.pack(m) == z.pack(m.tobytes())


@pytest.mark.parametrize("kind", WRITABLE)
def test_in_place_on_every_writable_buffer(rng, kind):
    data = random_bytes(rng, 3001)
    for name in ("xor", "substitute", "transpose"):
        buf = WRITABLE[kind](data)
        getattr(z, name + "_into")(buf, "key")
        assert bytes(buf) == getattr(z, name)(data, "key")
        getattr(z, name + "_into")(buf, "key")
        assert bytes(buf) == data


def test_in_place_touches_only_the_view():
    outer = bytearray(b"<" * 8 + b"x" * 100 + b">" * 8)
    z.transpose_into(memoryview(outer)[8:-8], "key")
    z.xor_into(memoryview(outer)[8:-8], "key")
    assert outer[:8] == b"<" * 8 and outer[-8:] == b">" * 8
    np = pytest.importorskip("numpy")
    a = np.arange(64, dtype=np.uint16)
    z.xor_into(a, b"\x01")
    assert (a == np.arange(64, dtype=np.uint16) ^ 0x0101).all()


def test_results_are_new_bytes():
    data = bytearray(b"abcabc" * 1000)
    for out in (z.xor(data, "k"), z.pack(data), z.encode(data), z.unpack(z.pack(data))):
        assert type(out) is bytes
    z.xor(data, "k")
    assert data == b"abcabc" * 1000, "the input must not change"


def test_unpack_matches_a_plain_reading_of_the_format():
    # An independent, obviously correct reading of the chunk format.
    def reference(stream):
        out, at = bytearray(), 0
        while at < len(stream):
            c = stream[at]
            if c & 0x80:
                out += stream[at + 1:at + 2] * (c & 0x7F)
                at += 2
            else:
                out += stream[at + 1:at + 1 + c]
                at += 1 + c
        return bytes(out)

    stream = bytes.fromhex("00 80 55 02 41 42 85 00 03 31 32 33")
    assert z.unpack(stream) == reference(stream) == b"AB" + bytes(5) + b"123"
    data = zlib.compress(b"x" * 1000) * 50
    assert reference(z.pack(data)) == data


def test_buffers_past_4_gib_are_read_whole():
    # An anonymous mapping reads as zero pages without taking memory: only
    # the last page is ever written.  A length cut to 32 bits would checksum
    # the first few zero bytes only.
    import mmap
    size = (1 << 32) + 9
    try:
        m = mmap.mmap(-1, size)
    except (OSError, OverflowError, ValueError):
        pytest.skip("no room for a 4 GiB mapping")
    with m:
        m[-9:] = b"123456789"
        assert z.crc16(m) == 0xBB3D  # leading zeros leave CRC-16/ARC at 0
