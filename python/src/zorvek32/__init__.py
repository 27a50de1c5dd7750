# SPDX-License-Identifier: MIT
"""zorvek32: byte-buffer transforms in the style of binascii and zlib.

Run-length packing (pack, unpack, unpacked_size, Packer, Unpacker), the
CRC-16/ARC checksum (crc16, Crc16), the 3-byte to 4-character printable
encoding (encode, decode, Encoder), the uuencode file format (uuencode,
uudecode) and three self-inverse key-driven scramblers (xor, substitute,
transpose, their in-place *_into forms, Scrambler).

Every function takes any bytes-like object (bytes, bytearray, memoryview,
array.array, NumPy arrays, mmap...) and reads it where it lies, without a
copy; results are new bytes objects.  (pack() and unpack() read an input
other threads could change meanwhile, anything but bytes, a block at a
time through private memory: a stream changing under them could otherwise
make them write out of bounds.)  The *_into functions change a writable
buffer in place.
Keys are str (encoded as UTF-8) or bytes-like.  Operations on more than a
couple of kilobytes release the interpreter lock, so threads run them in
parallel.

Errors are zorvek32.Error (a ValueError) with `code` (an ErrorCode) and
`offset` (where in the stream, or None), in subclasses for cut-off streams,
exceeded limits, bad keys and malformed uuencoded text; MemoryError when
memory is refused; TypeError for an argument of the wrong kind.

The scramblers hide bytes from casual view.  They are NOT encryption.
"""
import enum as _enum
from typing import NamedTuple as _NamedTuple

from . import _zorvek32

__version__ = "3.2.1"
MODULE_VERSION = _zorvek32.MODULE_VERSION

ErrorCode = _enum.IntEnum("ErrorCode", dict(_zorvek32.ERROR_CODES), module=__name__)
ErrorCode.__doc__ = "What went wrong: the `code` attribute of every zorvek32.Error."


class Error(ValueError):
    """A zorvek32 operation refused its input.

    `code` is an ErrorCode; `offset` is the offset in a packed stream of the
    chunk concerned (for uudecode: the 1-based line number), else None.
    """

    def __init__(self, message, code=None, offset=None):
        super().__init__(message)
        self.code = code
        self.offset = offset

    def __reduce__(self):
        return (type(self), (str(self), self.code, self.offset))


class TruncatedStreamError(Error):
    """A packed stream ends inside a chunk; `offset` is its control byte."""


class LimitExceededError(Error):
    """Unpacking would give more than the limit; `offset` is the first chunk past it."""


class InvalidKeyError(Error):
    """A key that holds a NUL byte, or an empty key where one is not allowed."""


class MalformedUuError(Error):
    """Text that is not a well-formed uuencoded file; `offset` is the line number."""


_CLASSES = {
    "TRUNCATED_STREAM": TruncatedStreamError,
    "LIMIT_EXCEEDED": LimitExceededError,
    "INVALID_KEY": InvalidKeyError,
    "MALFORMED_UU": MalformedUuError,
}


def _make_error(message, code, offset):
    try:
        code = ErrorCode(code)
    except ValueError:  # a code this package does not name yet: kept as a number
        return Error(message, code, offset)
    return _CLASSES.get(code.name, Error)(message, code, offset)


_zorvek32._set_error_factory(_make_error)

from ._zorvek32 import (  # noqa: E402
    Crc16,
    Encoder,
    Packer,
    Scrambler,
    Unpacker,
    UuDecoder,
    UuEncoder,
    crc16,
    decode,
    encode,
    pack,
    substitute,
    substitute_into,
    transpose,
    transpose_into,
    unpack,
    unpacked_size,
    uuencode,
    xor,
    xor_into,
)


class UuFile(_NamedTuple):
    """A uuencoded file read by uudecode()."""

    name: str
    """The name on the begin line (undecodable bytes as os.fsdecode gives them)."""
    mode: int
    """The mode on the begin line, 0 to 0o7777."""
    data: bytes
    """The file's bytes."""


def uudecode(text):
    r"""Reads one uuencoded file from `text` (str or bytes-like).

    Takes what uuencode(), the zorvek tool, sharutils' uuencode and
    binascii.b2a_uu lines write, with "\n" or "\r\n" line ends, and returns a
    UuFile(name, mode, data).  Lines before "begin" and text after "end" are
    ignored.  Raises MalformedUuError, whose offset is the 1-based number of
    the line concerned.  The name is only reported: nothing is written to it.
    """
    return UuFile(*_zorvek32._uudecode(text))

__all__ = [
    "Crc16", "Encoder", "Error", "ErrorCode", "InvalidKeyError", "LimitExceededError",
    "MODULE_VERSION", "MalformedUuError", "Packer", "Scrambler", "TruncatedStreamError",
    "Unpacker", "UuDecoder", "UuEncoder", "UuFile", "crc16", "decode", "encode", "pack", "substitute", "substitute_into",
    "transpose", "transpose_into", "unpack", "unpacked_size", "uudecode", "uuencode", "xor",
    "xor_into",
]

for _name in __all__:
    _obj = globals()[_name]
    if getattr(_obj, "__module__", None) == "zorvek32._zorvek32":
        try:
            _obj.__module__ = __name__
        except (AttributeError, TypeError):
            pass
del _name, _obj
