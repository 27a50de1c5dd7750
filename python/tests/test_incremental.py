# SPDX-License-Identifier: MIT
"""The incremental classes fed random pieces give what the one-call
functions give for the whole; their states after finish() and errors."""
import pytest

import zorvek32 as z
from conftest import pieces, random_bytes

SIZES = [0, 1, 5, 200, 70000, 200000]


def feed(obj, parts):
    return b"".join(obj.update(p) for p in parts) + obj.finish()


@pytest.mark.parametrize("n", SIZES)
def test_pieces_give_the_whole(rng, n):
    for alphabet in (2, 256):
        data = random_bytes(rng, n, alphabet)
        parts = pieces(rng, data, most=rng.choice([10, 300, 100000]))
        assert feed(z.Packer(), parts) == z.pack(data)
        packed = z.pack(data)
        assert feed(z.Unpacker(), pieces(rng, packed)) == data
        assert feed(z.Encoder(), parts) == z.encode(data)
        for method in ("xor", "substitute", "transpose"):
            for key in ("k", "longer key \u00e9", b"\xff\x01"):
                assert feed(z.Scrambler(method, key), parts) == getattr(z, method)(data, key)
        crc = z.Crc16()
        for p in parts:
            crc.update(p)
        assert crc.value == crc.finish() == z.crc16(data)
        assert feed(z.UuEncoder("name", 0o755), parts) == z.uuencode(data, "name", 0o755)
        decoder = z.UuDecoder()
        text = z.uuencode(data, "name", 0o755)
        assert feed(decoder, pieces(rng, text)) == data
        assert (decoder.name, decoder.mode, decoder.started, decoder.done) == ("name", 0o755, True, True)


def test_unpacker_counts_and_offsets_across_pieces():
    stream = z.pack(b"A" * 300 + b"xyz")  # ff 41 ff 41 ae 41 03 78 79 7a
    u = z.Unpacker()
    assert u.update(stream[:3]) == b"A" * 127
    assert (u.consumed, u.produced) == (2, 127)
    assert u.update(stream[3:7]) == b"A" * 173
    with pytest.raises(z.TruncatedStreamError) as e:
        u.finish()
    assert e.value.offset == 6 and e.value.code == z.ErrorCode.TRUNCATED_STREAM

    u = z.Unpacker(limit=200)
    assert u.update(stream[:2]) == b"A" * 127
    with pytest.raises(z.LimitExceededError) as e:
        u.update(stream[2:])
    assert e.value.offset == 2
    with pytest.raises(z.Error) as e:  # not to be fed after an error
        u.update(b"")
    assert e.value.code == z.ErrorCode.BAD_STATE


def test_crc16_continues_and_copies():
    crc = z.Crc16(z.crc16(b"1234"))
    other = crc.copy()
    crc.update(b"56789")
    assert crc.value == 0xBB3D
    assert other.value == z.crc16(b"1234")


@pytest.mark.parametrize("make", [z.Packer, z.Encoder, lambda: z.Scrambler("transpose", "k"),
                                  lambda: z.UuEncoder("n")], ids=["Packer", "Encoder", "Scrambler", "UuEncoder"])
def test_no_use_after_finish(make):
    obj = make()
    obj.update(b"abcd")
    obj.finish()
    for again in (lambda: obj.update(b"x"), obj.finish):
        with pytest.raises(z.Error) as e:
            again()
        assert e.value.code == z.ErrorCode.BAD_STATE


def test_no_use_after_the_end_of_a_stream():
    unpacker, decoder = z.Unpacker(), z.UuDecoder()
    unpacker.update(b"\x82A")
    unpacker.finish()
    decoder.update(z.uuencode(b"x", "n"))
    decoder.finish()
    for again in (lambda: unpacker.update(b"\x82A"), unpacker.finish, lambda: decoder.update(b""), decoder.finish):
        with pytest.raises(z.Error) as e:
            again()
        assert e.value.code == z.ErrorCode.BAD_STATE


def test_transpose_scrambler_holds_an_unfinished_block():
    s = z.Scrambler("transpose", "")  # blocks of 2
    assert s.update(b"abc") == b"ba"
    assert s.held == 1
    assert s.finish() == b"c"
