// SPDX-License-Identifier: MIT
// The key stream with SSE2: prefix sums of 16 bytes at a time.  SSE2 is the
// baseline of x86-64; 32-bit x86 runs this form where the processor has it.
#include "core.h"
#include "scramble/repeat.h"
#include "x86/cpu.h"

#if ZV_X86
#include <emmintrin.h>
#endif

namespace zorvek::core {

#if ZV_X86

namespace {

// Streams shorter than this are built byte by byte: the setup of the
// vector form would cost more.
constexpr std::size_t kShortStream = 64;


// The key stream laid out from the key itself, 16 bytes at a time, each
// stored to out (build) or laid over it with XOR; count >= 16.  The key's
// 16 bytes from position k are read from the key where they lie inside it,
// else from a local copy: for keys of 16 bytes or more their last 16 bytes
// followed by their first 16, for shorter ones the key repeated over a
// whole number of key lengths of at least 16 (`period`) and 16 bytes more.
// So the key is never read past its end, and at most 48 of its bytes are
// moved beforehand (repeating the key over the whole stream first costs a
// copy of it, and loads that wait on the copy's stores).
template <bool Xor>
__attribute__((target("sse2"), always_inline)) inline void
stream_pieces(std::uint8_t *out, std::size_t count, const std::uint8_t *key, KeyInfo info) {
    const std::size_t length = info.length;
    alignas(16) std::uint8_t wrap[48];
    std::size_t period = length;  // positions k are taken modulo this
    if (length < 16) {
        while (period < 16) period += length;
        repeat(wrap, period + 16, key, length);
    } else if (length < count) {
        copy_pieces(wrap, key + length - 16, 16);
        copy_pieces(wrap + 16, key, 16);
    }
    // stream[j] = K(j) ^ a(j), a(j) = S + K(0) + ... + K(j) mod 256: a
    // running byte sum over the repeated key.  Prefix sums of 16 bytes in
    // four shifted adds; the carried sum goes from one vector to the next as
    // all 16 lanes of a broadcast.
    __m128i carry = _mm_set1_epi8(static_cast<char>(info.sum));
    std::size_t j = 0, k = 0;
    for (; j + 16 <= count; j += 16) {
        const std::uint8_t *from = length < 16 ? wrap + k : k + 16 <= length ? key + k : wrap + (k + 16 - length);
        const __m128i kv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        __m128i v = _mm_add_epi8(kv, _mm_slli_si128(kv, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        __m128i st = _mm_xor_si128(kv, _mm_add_epi8(v, carry));
        if constexpr (Xor) st = _mm_xor_si128(st, _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + j)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), st);
        __m128i total = _mm_unpackhi_epi8(v, v);
        total = _mm_shufflehi_epi16(total, 0xFF);
        carry = _mm_add_epi8(carry, _mm_shuffle_epi32(total, 0xFF));
        k += 16;
        if (k >= period) k -= period;
    }
    if (j == count) return;
    auto a = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
    while (k >= length) k -= length;  // a key position again
    for (; j < count; ++j) {
        a = static_cast<std::uint8_t>(a + key[k]);
        const auto st = static_cast<std::uint8_t>(key[k] ^ a);
        out[j] = Xor ? static_cast<std::uint8_t>(out[j] ^ st) : st;
        if (++k == length) k = 0;
    }
}

}  // namespace

__attribute__((target("sse2"))) void
build_stream_sse2(std::uint8_t *stream, std::size_t count, const std::uint8_t *key,
                  KeyInfo info) noexcept {
    if (count < kShortStream) return build_stream_portable(stream, count, key, info);
    stream_pieces<false>(stream, count, key, info);
}

__attribute__((target("sse2"))) void
xor_stream_sse2(std::uint8_t *buffer, std::size_t count, const std::uint8_t *key,
                KeyInfo info) noexcept {
    if (count < kShortStream) return xor_stream_portable(buffer, count, key, info);
    stream_pieces<true>(buffer, count, key, info);
}

#else

void build_stream_sse2(std::uint8_t *stream, std::size_t count, const std::uint8_t *key,
                       KeyInfo info) noexcept {
    build_stream_portable(stream, count, key, info);
}

void xor_stream_sse2(std::uint8_t *buffer, std::size_t count, const std::uint8_t *key,
                     KeyInfo info) noexcept {
    xor_stream_portable(buffer, count, key, info);
}

#endif

}  // namespace zorvek::core
