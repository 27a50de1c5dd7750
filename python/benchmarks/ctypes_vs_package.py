#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the package against the ctypes route on large buffers, and shows
the memory each one allocates (tracemalloc's peak above the inputs): the
ctypes route copies every result out of a ctypes buffer, the package
writes results straight into the bytes it returns.

Usage: ctypes_vs_package.py PATH/TO/libzorvek32.so [MiB]
Run with an interpreter that has the package installed.
"""
import ctypes
import sys
import time
import tracemalloc

import zorvek32


def load(path):
    lib = ctypes.CDLL(path)
    ptr, i32 = ctypes.c_void_p, ctypes.c_int32
    lib.CRCBlock.argtypes, lib.CRCBlock.restype = [ptr, i32], ctypes.c_uint32
    lib.EncryptSubstitutionBlock.argtypes = [ptr, i32, ctypes.c_char_p]
    lib.Pack.argtypes, lib.Pack.restype = [ptr, ptr, i32, i32], i32
    lib.UnPack.argtypes, lib.UnPack.restype = [ptr, ptr, i32], ctypes.c_uint8
    return lib


def routes(lib):
    def c_crc(data):
        return lib.CRCBlock(data, len(data))

    def c_pack(data):
        out = ctypes.create_string_buffer(len(data) + (len(data) + 2) // 3)
        size = lib.Pack(data, out, len(data), len(out)) + 1
        return out.raw[:size]

    def c_unpack(stream, size):
        out = ctypes.create_string_buffer(size)
        lib.UnPack(out, stream, len(stream))
        return out.raw

    def c_substitute(data, key):
        buf = ctypes.create_string_buffer(data, len(data))
        lib.EncryptSubstitutionBlock(buf, len(buf), key)
        return buf.raw

    def c_substitute_in_place(buf, key):
        c = (ctypes.c_char * len(buf)).from_buffer(buf)  # no copy, but only for writable buffers
        lib.EncryptSubstitutionBlock(c, len(buf), key)

    return {
        "crc16": (c_crc, zorvek32.crc16),
        "pack": (c_pack, zorvek32.pack),
        "unpack": (c_unpack, lambda s, n: zorvek32.unpack(s)),
        "substitute": (c_substitute, zorvek32.substitute),
        "substitute in place": (c_substitute_in_place, zorvek32.substitute_into),
    }


def best(fn, *args, rounds=5):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        fn(*args)
        times.append(time.perf_counter() - t)
    return min(times)


def peak(fn, *args):
    tracemalloc.start()
    tracemalloc.reset_peak()
    base = tracemalloc.get_traced_memory()[0]
    result = fn(*args)
    top = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    del result
    return top - base


def main(path, mib="64"):
    n = int(mib) << 20
    lib = load(path)
    text = (b"The quick brown fox jumps over the lazy dog. " * 16 + bytes(200)) * (n // 920 + 1)
    data = text[:n]
    stream = zorvek32.pack(data)
    args = {
        "crc16": (data,),
        "pack": (data,),
        "unpack": (stream, n),
        "substitute": (data, b"key"),
        "substitute in place": (bytearray(data), b"key"),
    }
    print(f"{n >> 20} MiB of text with runs (packs to {len(stream) >> 20} MiB); best of 5")
    print(f"{'operation':22}{'ctypes ms':>11}{'package ms':>12}{'speed-up':>10}"
          f"{'ctypes MiB':>12}{'package MiB':>13}")
    for name, (c_fn, p_fn) in routes(lib).items():
        a = args[name]
        tc, tp = best(c_fn, *a), best(p_fn, *a)
        mc, mp = peak(c_fn, *a), peak(p_fn, *a)
        print(f"{name:22}{tc * 1e3:11.1f}{tp * 1e3:12.1f}{tc / tp:9.2f}x"
              f"{mc / 2**20:12.1f}{mp / 2**20:13.1f}")
    # A mutable input is packed and unpacked a block at a time.
    print(f"\n{'package, input kind':22}{'bytes ms':>11}{'bytearray ms':>14}{'bytearray MiB':>15}")
    for name, fn, arg in (("pack", zorvek32.pack, data), ("unpack", zorvek32.unpack, stream)):
        mutable = bytearray(arg)
        print(f"{name:22}{best(fn, arg) * 1e3:11.1f}{best(fn, mutable) * 1e3:14.1f}"
              f"{peak(fn, mutable) / 2**20:15.1f}")


if __name__ == "__main__":
    main(*sys.argv[1:])
