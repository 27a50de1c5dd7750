# SPDX-License-Identifier: MIT
"""Type stubs of zorvek32."""
import enum
import sys
from typing import NamedTuple, Optional, Union

if sys.version_info >= (3, 12):
    from collections.abc import Buffer as _Buffer
else:
    from typing_extensions import Buffer as _Buffer  # for type checkers only

ReadableBuffer = _Buffer
WritableBuffer = _Buffer
Key = Union[str, ReadableBuffer]

__version__: str
MODULE_VERSION: int

class ErrorCode(enum.IntEnum):
    INVALID_KEY: int
    OUT_OF_MEMORY: int
    OUTPUT_TOO_SMALL: int
    TRUNCATED_STREAM: int
    LIMIT_EXCEEDED: int
    INVALID_LENGTH: int
    BAD_STATE: int
    MALFORMED_UU: int
    INVALID_CHARACTER: int

class Error(ValueError):
    """A zorvek32 operation refused its input."""
    code: Optional[ErrorCode]
    offset: Optional[int]
    def __init__(self, message: str, code: Optional[ErrorCode] = ..., offset: Optional[int] = ...) -> None: ...

class TruncatedStreamError(Error):
    """A packed stream ends inside a chunk; offset is its control byte."""

class LimitExceededError(Error):
    """Unpacking would give more than the limit; offset is the first chunk past it."""

class InvalidKeyError(Error):
    """A key that holds a NUL byte, or an empty key where one is not allowed."""

class MalformedUuError(Error):
    """Text that is not a well-formed uuencoded file; offset is the line number."""

class UuFile(NamedTuple):
    """A decoded uuencoded file: the name and mode of its begin line, and its bytes."""
    name: str
    mode: int
    data: bytes

def crc16(data: ReadableBuffer, value: int = 0) -> int:
    """CRC-16/ARC of data, continued from value (an earlier result)."""
def pack(data: ReadableBuffer) -> bytes:
    """Run-length packs data into the chunk stream."""
def unpack(data: ReadableBuffer, limit: Optional[int] = None) -> bytes:
    """Unpacks a chunk stream, checking all of it first."""
def unpacked_size(data: ReadableBuffer) -> int:
    """The size unpack() would give."""
def encode(data: ReadableBuffer) -> bytes:
    """3 bytes to 4 printable characters, the last group completed with zeros."""
def decode(text: Union[str, ReadableBuffer]) -> bytes:
    """4 characters to 3 bytes; len(text) must be a multiple of 4."""
def xor(data: ReadableBuffer, key: Key) -> bytes:
    """Repeating-key XOR (its own inverse; NOT encryption)."""
def substitute(data: ReadableBuffer, key: Key) -> bytes:
    """Key-stream XOR (its own inverse; NOT encryption)."""
def transpose(data: ReadableBuffer, key: Key) -> bytes:
    """Block reversal (its own inverse; NOT encryption)."""
def xor_into(buffer: WritableBuffer, key: Key) -> None:
    """xor() in place on a writable buffer."""
def substitute_into(buffer: WritableBuffer, key: Key) -> None:
    """substitute() in place on a writable buffer."""
def transpose_into(buffer: WritableBuffer, key: Key) -> None:
    """transpose() in place on a writable buffer."""
def uuencode(data: ReadableBuffer, name: Union[str, bytes], mode: int = 0o644) -> bytes:
    """A complete uuencoded file (begin line, data lines, end line)."""
def uudecode(text: Union[str, ReadableBuffer]) -> UuFile:
    """Reads a uuencoded file."""

class Crc16:
    """A CRC-16/ARC fed in pieces."""
    def __init__(self, value: int = 0) -> None: ...
    def update(self, data: ReadableBuffer) -> None: ...
    @property
    def value(self) -> int: ...
    def finish(self) -> int: ...
    def copy(self) -> "Crc16": ...

class Packer:
    """pack() fed in pieces."""
    def __init__(self) -> None: ...
    def update(self, data: ReadableBuffer) -> bytes: ...
    def finish(self) -> bytes: ...

class Unpacker:
    """The validating unpacker fed in pieces."""
    def __init__(self, limit: Optional[int] = None) -> None: ...
    def update(self, data: ReadableBuffer) -> bytes: ...
    def finish(self) -> bytes: ...
    @property
    def consumed(self) -> int: ...
    @property
    def produced(self) -> int: ...

class Scrambler:
    """A scrambler ('xor', 'substitute' or 'transpose') fed in pieces."""
    def __init__(self, method: str, key: Key) -> None: ...
    def update(self, data: ReadableBuffer) -> bytes: ...
    def finish(self) -> bytes: ...
    @property
    def held(self) -> int: ...

class Encoder:
    """encode() fed in pieces."""
    def __init__(self) -> None: ...
    def update(self, data: ReadableBuffer) -> bytes: ...
    def finish(self) -> bytes: ...

class UuEncoder:
    """uuencode() fed in pieces."""
    def __init__(self, name: Union[str, bytes], mode: int = 0o644) -> None: ...
    def update(self, data: ReadableBuffer) -> bytes: ...
    def finish(self) -> bytes: ...

class UuDecoder:
    """uudecode() fed in pieces of text."""
    def __init__(self) -> None: ...
    def update(self, text: Union[str, ReadableBuffer]) -> bytes: ...
    def finish(self) -> bytes: ...
    @property
    def started(self) -> bool: ...
    @property
    def done(self) -> bool: ...
    @property
    def name(self) -> str: ...
    @property
    def mode(self) -> int: ...
