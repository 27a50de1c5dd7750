// SPDX-License-Identifier: MIT
// The key stream of the key-stream XOR scrambler: its period, from the
// stream-length table, and its bytes.
#include "core.h"
#include "scramble/repeat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Streams shorter than this are built byte by byte: the setup of the
// vector form would cost more.
constexpr std::size_t kShortStream = 64;

}  // namespace

void build_stream(std::uint8_t *stream, std::size_t count,
                  const std::uint8_t *key, KeyInfo info) noexcept {
    // stream[j] = K(j) ^ a(j), a(j) = S + K(0) + ... + K(j) mod 256.
    std::uint8_t a = static_cast<std::uint8_t>(info.sum);
    if (count < kShortStream) {
        for (std::size_t j = 0, k = 0; j < count; ++j) {
            a = static_cast<std::uint8_t>(a + key[k]);
            stream[j] = static_cast<std::uint8_t>(key[k] ^ a);
            if (++k == info.length) k = 0;
        }
        return;
    }
    // The repeated key, then a running byte sum over it.
    repeat(stream, count, key, info.length);
    std::size_t j = 0;
#if defined(__SSE2__)
    // Prefix sums of 16 bytes in four shifted adds; the carried sum goes
    // from one vector to the next as all 16 lanes of a broadcast.
    __m128i carry = _mm_set1_epi8(static_cast<char>(a));
    for (; j + 16 <= count; j += 16) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(stream + j));
        __m128i v = _mm_add_epi8(k, _mm_slli_si128(k, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(stream + j),
                         _mm_xor_si128(k, _mm_add_epi8(v, carry)));
        __m128i total = _mm_unpackhi_epi8(v, v);
        total = _mm_shufflehi_epi16(total, 0xFF);
        carry = _mm_add_epi8(carry, _mm_shuffle_epi32(total, 0xFF));
    }
    a = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; j < count; ++j) {
        a = static_cast<std::uint8_t>(a + stream[j]);
        stream[j] = static_cast<std::uint8_t>(stream[j] ^ a);
    }
}

}  // namespace zorvek::core
