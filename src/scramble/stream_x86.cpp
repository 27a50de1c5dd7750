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


// The stream's bytes 16 at a time from the repeated key in `keys` (count
// bytes), each stored to out (build) or laid over it with XOR.
template <bool Xor>
__attribute__((target("sse2"), always_inline)) inline void
stream_over(std::uint8_t *out, const std::uint8_t *keys, std::size_t count, KeyInfo info) {
    // stream[j] = K(j) ^ a(j), a(j) = S + K(0) + ... + K(j) mod 256: a
    // running byte sum over the repeated key.  Prefix sums of 16 bytes in
    // four shifted adds; the carried sum goes from one vector to the next as
    // all 16 lanes of a broadcast.
    __m128i carry = _mm_set1_epi8(static_cast<char>(info.sum));
    std::size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(keys + j));
        __m128i v = _mm_add_epi8(k, _mm_slli_si128(k, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        __m128i s = _mm_xor_si128(k, _mm_add_epi8(v, carry));
        if constexpr (Xor) s = _mm_xor_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + j)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), s);
        __m128i total = _mm_unpackhi_epi8(v, v);
        total = _mm_shufflehi_epi16(total, 0xFF);
        carry = _mm_add_epi8(carry, _mm_shuffle_epi32(total, 0xFF));
    }
    auto a = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
    for (; j < count; ++j) {
        a = static_cast<std::uint8_t>(a + keys[j]);
        const auto s = static_cast<std::uint8_t>(keys[j] ^ a);
        out[j] = Xor ? static_cast<std::uint8_t>(out[j] ^ s) : s;
    }
}

}  // namespace

__attribute__((target("sse2"))) void
build_stream_sse2(std::uint8_t *stream, std::size_t count, const std::uint8_t *key,
                  KeyInfo info) noexcept {
    if (count < kShortStream) return build_stream_portable(stream, count, key, info);
    // The repeated key, then the stream over it in place.
    repeat(stream, count, key, info.length);
    stream_over<false>(stream, stream, count, info);
}

__attribute__((target("sse2"))) void
xor_stream_sse2(std::uint8_t *buffer, std::size_t count, const std::uint8_t *key,
                KeyInfo info) noexcept {
    if (count < kShortStream || count > kXorStreamMax) return xor_stream_portable(buffer, count, key, info);
    // The key's 16 bytes from position k are read at keys + k, k taken
    // modulo `period`, a whole number of key lengths of at least 16: from
    // the key itself when it is as long as the buffer, else from a copy of
    // that many key bytes followed by 16 more.  Loads at any k then need no
    // key bytes moved into place, and the copy is a few stores.
    const std::uint8_t *keys = key;
    std::size_t period = info.length;
    alignas(16) std::uint8_t copy[kXorStreamMax + 16];
    if (info.length < count) {
        while (period < 16) period += info.length;
        repeat(copy, period + 16, key, info.length);
        keys = copy;
    }
    __m128i carry = _mm_set1_epi8(static_cast<char>(info.sum));
    std::size_t j = 0, k = 0;
    for (; j + 16 <= count; j += 16) {
        const __m128i kv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(keys + k));
        __m128i v = _mm_add_epi8(kv, _mm_slli_si128(kv, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buffer + j));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(buffer + j),
                         _mm_xor_si128(b, _mm_xor_si128(kv, _mm_add_epi8(v, carry))));
        __m128i total = _mm_unpackhi_epi8(v, v);
        total = _mm_shufflehi_epi16(total, 0xFF);
        carry = _mm_add_epi8(carry, _mm_shuffle_epi32(total, 0xFF));
        k += 16;
        if (k >= period) k -= period;
    }
    auto a = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
    for (; j < count; ++j, ++k) {
        a = static_cast<std::uint8_t>(a + keys[k]);
        buffer[j] = static_cast<std::uint8_t>(buffer[j] ^ keys[k] ^ a);
    }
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
