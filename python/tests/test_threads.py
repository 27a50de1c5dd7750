# SPDX-License-Identifier: MIT
"""The interpreter lock is released while the library works, so threads
pack (and do everything else) at the same time; one object fed by two
threads takes turns."""
import itertools
import sys
import threading

import pytest

import zorvek32 as z


DATA = bytes(range(251)) * 32000  # 8 MB of literals
STREAM = None


def stream():
    global STREAM
    if STREAM is None:
        STREAM = z.pack(DATA)
    return STREAM


# Each operation, given a buffer of its own for each thread.
OPERATIONS = {
    "pack": (lambda: DATA, z.pack),
    "unpack": (stream, z.unpack),
    "unpack bytearray": (lambda: bytearray(stream()), z.unpack),
    "crc16": (lambda: DATA * 4, z.crc16),
    "encode": (lambda: DATA, z.encode),
    "substitute": (lambda: DATA, lambda d: z.substitute(d, "k")),
    "transpose_into": (lambda: bytearray(DATA), lambda b: z.transpose_into(b, "k")),
    "Packer.update": (lambda: DATA, lambda d: z.Packer().update(d)),
    "Scrambler.update": (lambda: DATA, lambda d: z.Scrambler("xor", "k").update(d)),
}


@pytest.mark.parametrize("name", OPERATIONS)
def test_two_threads_work_at_the_same_time(name):
    # With a switch interval this long the interpreter never takes the lock
    # from a running thread: the other thread can only run when the first
    # one gives the lock up.  A call that starts while another one is in
    # progress therefore shows that the operation gave it up.
    make, operation = OPERATIONS[name]
    inputs = [make(), make()]
    ticks = itertools.count()
    calls = {0: [], 1: []}
    barrier = threading.Barrier(2)

    def worker(me):
        barrier.wait()
        for _ in range(20):
            start = next(ticks)
            operation(inputs[me])
            calls[me].append((start, next(ticks)))

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        threads = [threading.Thread(target=worker, args=(i,)) for i in (0, 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(old)
    overlaps = [(a, b) for a in calls[0] for b in calls[1] if a[0] < b[1] and b[0] < a[1]]
    assert overlaps, f"the two threads never ran {name} at the same time: {calls}"


def test_one_object_fed_by_two_threads_takes_turns():
    packer, unpacker, crc = z.Packer(), z.Unpacker(), z.Crc16()
    out = []
    piece = b"a" * 100_000

    def feed():
        for _ in range(20):
            out.append(packer.update(piece))
            crc.update(piece)

    threads = [threading.Thread(target=feed) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out.append(packer.finish())
    stream = b"".join(out)
    assert stream == z.pack(piece * 80)
    assert unpacker.update(stream) == piece * 80
    assert crc.value == z.crc16(piece * 80)
