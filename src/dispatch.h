// SPDX-License-Identifier: MIT
// One selector per dispatched kernel: the form that runs on a processor with
// the given features (x86/cpu.h).  The loader's resolvers (Linux), the calls
// of the DLL and the tests all ask these, so the choice is made in one place.
// Callable from a resolver: no instrumented calls, nothing but bit tests.
#ifndef ZORVEK32_SRC_DISPATCH_H
#define ZORVEK32_SRC_DISPATCH_H

#include "core.h"
#include "encode/codec.h"
#include "x86/cpu.h"

namespace zorvek::core {

using CrcFn = std::uint32_t (*)(std::uint32_t, const std::uint8_t *, std::size_t) noexcept;
using XorBytesFn = void (*)(std::uint8_t *, const std::uint8_t *, std::size_t) noexcept;
using XorPatternFn = void (*)(std::uint8_t *, std::size_t, const std::uint8_t *, std::size_t,
                              std::size_t) noexcept;
using ReverseFn = void (*)(std::uint8_t *, std::size_t, unsigned) noexcept;
using PackFn = std::size_t (*)(const std::uint8_t *, std::size_t, std::uint8_t *) noexcept;
using UnpackFn = std::size_t (*)(std::uint8_t *, const std::uint8_t *, std::size_t) noexcept;
using StreamFn = void (*)(std::uint8_t *, std::size_t, const std::uint8_t *, KeyInfo) noexcept;

namespace selector {

// Whether f has every bit of `need`.
#define ZV_HAS(f, need) (((f).bits & (need)) == (need))

ZV_NO_SANITIZE inline CrcFn crc16(cpu::Features f) noexcept {
    using namespace cpu;
    if (ZV_HAS(f, kVpclmul | kAvx2 | kPclmul | kSse41 | kSse2)) return &crc16_update_vpclmul;
    if (ZV_HAS(f, kPclmul | kSse41 | kSse2)) return &crc16_update_clmul;
    return &crc16_update_portable;
}

ZV_NO_SANITIZE inline XorBytesFn xor_bytes(cpu::Features f) noexcept {
    return ZV_HAS(f, cpu::kAvx2) ? &xor_bytes_avx2 : &xor_bytes_portable;
}

ZV_NO_SANITIZE inline XorPatternFn xor_pattern(cpu::Features f) noexcept {
    return ZV_HAS(f, cpu::kAvx2) ? &xor_pattern_avx2 : &xor_pattern_portable;
}

ZV_NO_SANITIZE inline ReverseFn reverse_blocks(cpu::Features f) noexcept {
    if (ZV_HAS(f, cpu::kAvx2 | cpu::kSsse3 | cpu::kSse2)) return &reverse_blocks_avx2;
    return ZV_HAS(f, cpu::kSsse3 | cpu::kSse2) ? &reverse_blocks_ssse3 : &reverse_blocks_portable;
}

ZV_NO_SANITIZE inline EncodeGroupsFn encode_groups(cpu::Features f) noexcept {
    if (ZV_HAS(f, cpu::kAvx2)) return &encode_groups_avx2;
    if (ZV_HAS(f, cpu::kSsse3 | cpu::kSse2)) return &encode_groups_ssse3;
    return &encode_groups_portable;
}

ZV_NO_SANITIZE inline DecodeGroupsFn decode_groups(cpu::Features f) noexcept {
    if (ZV_HAS(f, cpu::kAvx2)) return &decode_groups_avx2;
    if (ZV_HAS(f, cpu::kSsse3 | cpu::kSse2)) return &decode_groups_ssse3;
    return &decode_groups_portable;
}

ZV_NO_SANITIZE inline PackFn pack(cpu::Features f) noexcept {
    if (ZV_HAS(f, cpu::kAvx2)) return &pack_avx2;
    return ZV_HAS(f, cpu::kSse2) ? &pack_sse2 : &pack_portable;
}

ZV_NO_SANITIZE inline UnpackFn unpack(cpu::Features f) noexcept {
    if (ZV_HAS(f, cpu::kAvx2 | cpu::kSse2)) return &unpack_unchecked_avx2;
    return ZV_HAS(f, cpu::kSse2) ? &unpack_unchecked_sse2 : &unpack_unchecked_portable;
}

ZV_NO_SANITIZE inline StreamFn build_stream(cpu::Features f) noexcept {
    return ZV_HAS(f, cpu::kSse2) ? &build_stream_sse2 : &build_stream_portable;
}

ZV_NO_SANITIZE inline StreamFn xor_stream(cpu::Features f) noexcept {
    return ZV_HAS(f, cpu::kSse2) ? &xor_stream_sse2 : &xor_stream_portable;
}

#undef ZV_HAS

}  // namespace selector
}  // namespace zorvek::core

#endif
