// SPDX-License-Identifier: MIT
// The key stream of the key-stream XOR scrambler: its period, from the
// stream-length table, and its bytes in the portable form, with the choice
// between that and the SSE2 form (stream_x86.cpp).
#include "core.h"
#include "dispatch.h"
#include "x86/cpu.h"

namespace zorvek::core {

// Key-stream lengths, indexed by (key sum mod 50).  Buffers scrambled with
// EncryptSubstitutionBlock can only be restored by a build with these exact
// values in this order: never change them.
const std::int32_t StreamLengthTable[kStreamLengthCount] = {
    64,   4096, 97,   1000, 257,  3001, 128,  777,  2048, 199,
    511,  1531, 333,  2999, 80,   1024, 613,  3583, 150,  2500,
    719,  1777, 255,  4001, 431,  96,   1366, 887,  3210, 65,
    2222, 509,  1601, 300,  3777, 123,  999,  2731, 448,  1901,
    73,   3333, 640,  1279, 2600, 171,  3900, 555,  1151, 2047,
};

std::size_t stream_length(std::uint32_t key_sum) noexcept {
    return static_cast<std::size_t>(StreamLengthTable[key_sum % kStreamLengthCount]);
}

namespace {

// The key stream's first `count` bytes, stored to out or laid over it with
// XOR: stream[j] = K(j) ^ a(j), a(j) = S + K(0) + ... + K(j) mod 256.
template <bool Xor>
void stream_bytes(std::uint8_t *out, std::size_t count, const std::uint8_t *key, KeyInfo info) noexcept {
    std::uint8_t a = static_cast<std::uint8_t>(info.sum);
    for (std::size_t j = 0, k = 0; j < count; ++j) {
        a = static_cast<std::uint8_t>(a + key[k]);
        const auto st = static_cast<std::uint8_t>(key[k] ^ a);
        out[j] = Xor ? static_cast<std::uint8_t>(out[j] ^ st) : st;
        if (++k == info.length) k = 0;
    }
}

}  // namespace

void build_stream_portable(std::uint8_t *stream, std::size_t count,
                           const std::uint8_t *key, KeyInfo info) noexcept {
    stream_bytes<false>(stream, count, key, info);
}

void xor_stream_portable(std::uint8_t *buffer, std::size_t count,
                         const std::uint8_t *key, KeyInfo info) noexcept {
    stream_bytes<true>(buffer, count, key, info);
}

void build_stream(std::uint8_t *stream, std::size_t count,
                  const std::uint8_t *key, KeyInfo info) noexcept {
#if ZV_X86 && defined(__SSE2__)
    build_stream_sse2(stream, count, key, info);
#elif ZV_X86
    // SSE2 is not part of the baseline (32-bit x86): ask the runtime's model.
    selector::build_stream(cpu::call_features(count))(stream, count, key, info);
#else
    build_stream_portable(stream, count, key, info);
#endif
}

void xor_stream(std::uint8_t *buffer, std::size_t count,
                const std::uint8_t *key, KeyInfo info) noexcept {
#if ZV_X86 && defined(__SSE2__)
    xor_stream_sse2(buffer, count, key, info);
#elif ZV_X86
    selector::xor_stream(cpu::call_features(count))(buffer, count, key, info);
#else
    xor_stream_portable(buffer, count, key, info);
#endif
}

}  // namespace zorvek::core
