// SPDX-License-Identifier: MIT
// CRC-16/ARC by carry-less multiplication (PCLMULQDQ).
//
// The message is a polynomial over GF(2) whose first bit (bit 0 of byte 0,
// the CRC being reflected) has the highest degree; its CRC depends only on
// it modulo P = x^16 + x^15 + x^2 + 1.  Sixteen bytes loaded little-endian
// hold a 128-bit piece with register bit i standing for x^(127 - i).  Folding
// multiplies the two 64-bit halves of an accumulator by x^(d+64) and x^d
// modulo P (16-bit constants) and adds them to the piece d bits further on,
// which keeps the accumulator congruent to the message read so far.  The last
// accumulator is 16 bytes with the message's CRC, finished with the tables.
#include "core.h"
#include "x86/cpu.h"

#include <array>
#include <cstdint>

#if ZV_X86
#include <immintrin.h>
#endif

namespace zorvek::core {

#if ZV_X86
namespace {

// x^k modulo P, as a plain (unreflected) 16-bit remainder.
constexpr std::uint64_t xpow_mod(unsigned k) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000u) r ^= 0x18005u;
    }
    return r;
}

constexpr std::uint64_t reflect64(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        if (v >> i & 1u) r |= std::uint64_t{1} << (63 - i);
    return r;
}

// Multiplying two reflected 64-bit operands yields the product times x, so
// each constant carries one power of x less.  Low lane: for the accumulator's
// low half (the high-degree one); high lane: for its high half.
constexpr std::array<std::uint64_t, 2> fold_constants(unsigned distance_bits) {
    return {reflect64(xpow_mod(distance_bits + 63)), reflect64(xpow_mod(distance_bits - 1))};
}

constexpr auto kFold128 = fold_constants(128);
constexpr auto kFold512 = fold_constants(512);
constexpr auto kFold1024 = fold_constants(1024);

__attribute__((target("pclmul,sse4.1"))) inline __m128i
fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i load256(const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

}  // namespace

__attribute__((target("pclmul,sse4.1"))) std::uint32_t
crc16_update_clmul(std::uint32_t reg, const std::uint8_t *data,
                   std::size_t length) noexcept {
    if (length < 64) return crc16_update_portable(reg, data, length);

    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
    const __m128i k512 = load(reinterpret_cast<const std::uint8_t *>(kFold512.data()));
    // A starting register is the same as XORing it into the first two bytes.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
    data += 64;
    length -= 64;
    if (length >= 64) {
        // Eight accumulators, 128 bytes a step: the multiplications of one
        // step do not wait on each other, which keeps the multiplier busy.
        const __m128i k1024 = load(reinterpret_cast<const std::uint8_t *>(kFold1024.data()));
        __m128i x4 = load(data), x5 = load(data + 16), x6 = load(data + 32), x7 = load(data + 48);
        data += 64;
        length -= 64;
        for (; length >= 128; data += 128, length -= 128) {
            x0 = fold(x0, k1024, load(data));
            x1 = fold(x1, k1024, load(data + 16));
            x2 = fold(x2, k1024, load(data + 32));
            x3 = fold(x3, k1024, load(data + 48));
            x4 = fold(x4, k1024, load(data + 64));
            x5 = fold(x5, k1024, load(data + 80));
            x6 = fold(x6, k1024, load(data + 96));
            x7 = fold(x7, k1024, load(data + 112));
        }
        // Back to four: x0..x3 move 64 bytes on, onto x4..x7.
        x0 = fold(x0, k512, x4);
        x1 = fold(x1, k512, x5);
        x2 = fold(x2, k512, x6);
        x3 = fold(x3, k512, x7);
    }
    for (; length >= 64; data += 64, length -= 64) {
        x0 = fold(x0, k512, load(data));
        x1 = fold(x1, k512, load(data + 16));
        x2 = fold(x2, k512, load(data + 32));
        x3 = fold(x3, k512, load(data + 48));
    }
    __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; length >= 16; data += 16, length -= 16) x = fold(x, k128, load(data));

    std::uint8_t block[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(block), x);
    reg = crc16_update_portable(0, block, sizeof block);
    return crc16_update_portable(reg, data, length);
}

// The same folding on two 16-byte pieces per vector: four 32-byte
// accumulators take 128 bytes a step; they are then folded one 16-byte
// piece after the other, in message order, into one.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) std::uint32_t
crc16_update_vpclmul(std::uint32_t reg, const std::uint8_t *data,
                     std::size_t length) noexcept {
    if (length < 256) return crc16_update_clmul(reg, data, length);
    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
    const __m256i k1024 = _mm256_broadcastsi128_si256(load(reinterpret_cast<const std::uint8_t *>(kFold1024.data())));
    __m256i y[4];
    for (int i = 0; i < 4; ++i) y[i] = load256(data + 32 * i);
    y[0] = _mm256_xor_si256(y[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
    data += 128;
    length -= 128;
    for (; length >= 128; data += 128, length -= 128)
        for (int i = 0; i < 4; ++i) {
            const __m256i lo = _mm256_clmulepi64_epi128(y[i], k1024, 0x00);
            const __m256i hi = _mm256_clmulepi64_epi128(y[i], k1024, 0x11);
            y[i] = _mm256_xor_si256(_mm256_xor_si256(lo, hi), load256(data + 32 * i));
        }
    __m128i x = _mm256_castsi256_si128(y[0]);
    x = fold(x, k128, _mm256_extracti128_si256(y[0], 1));
    for (int i = 1; i < 4; ++i) {
        x = fold(x, k128, _mm256_castsi256_si128(y[i]));
        x = fold(x, k128, _mm256_extracti128_si256(y[i], 1));
    }
    for (; length >= 16; data += 16, length -= 16) x = fold(x, k128, load(data));

    std::uint8_t block[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(block), x);
    reg = crc16_update_portable(0, block, sizeof block);
    return crc16_update_portable(reg, data, length);
}

#else

std::uint32_t crc16_update_vpclmul(std::uint32_t reg, const std::uint8_t *data,
                                   std::size_t length) noexcept {
    return crc16_update_portable(reg, data, length);
}

std::uint32_t crc16_update_clmul(std::uint32_t reg, const std::uint8_t *data,
                                 std::size_t length) noexcept {
    return crc16_update_portable(reg, data, length);
}

#endif

}  // namespace zorvek::core
