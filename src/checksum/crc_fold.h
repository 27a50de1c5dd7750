// SPDX-License-Identifier: MIT
// CRC-16/ARC by carry-less multiplication: the arithmetic and the helpers
// that the PCLMULQDQ form (crc_clmul.cpp) and the VPCLMULQDQ form
// (crc_vpclmul.cpp) share.
//
// The message is a polynomial over GF(2) whose first bit (bit 0 of byte 0,
// the CRC being reflected) has the highest degree; its CRC depends only on
// it modulo P = x^16 + x^15 + x^2 + 1.  Sixteen bytes loaded little-endian
// hold a 128-bit piece with register bit i standing for x^(127 - i).  Folding
// multiplies the two 64-bit halves of an accumulator by x^(d+64) and x^d
// modulo P (16-bit constants) and adds them to the piece d bits further on,
// which keeps the accumulator congruent to the message read so far.  The last
// accumulator is 16 bytes with the message's CRC, finished with the tables.
//
// Longer messages are first shortened without any multiplication.  P is
// (x + 1) Q with Q = x^15 + x + 1, and Q(x)^w = Q(x^w) for w a power of two,
// so x^(15w) = x^w + 1 modulo Q: a w-bit piece of the message may be taken
// out and added back 14 and 15 pieces further on without changing the
// message modulo Q.  Doing that to every piece but the last fifteen, in
// message order, is a recurrence of two XORs a piece with no short chain
// (spread_blocks in crc_clmul.cpp).  Modulo x + 1 a message is the parity of
// its bits, which the move changes, so the parity of the original is kept
// aside; the CRC of the fifteen pieces left (240 bytes for w = 128) is right
// modulo Q, and of the two remainders modulo P that are, the one with the
// right parity is the CRC (they differ by Q, which has odd parity).  The
// pieces left go through it again with narrower pieces (reduce240) before
// they are folded.
//
// Every helper here carries the target attribute of the instructions it
// uses (PCLMULQDQ and SSE4.1); the VPCLMULQDQ form, whose target includes
// those, inlines them as the PCLMULQDQ form does.
#ifndef ZORVEK32_SRC_CHECKSUM_CRC_FOLD_H
#define ZORVEK32_SRC_CHECKSUM_CRC_FOLD_H

#include "core.h"
#include "x86/cpu.h"

#include <array>
#include <cstddef>
#include <cstdint>

#if ZV_X86
#include <immintrin.h>

namespace zorvek::core {

#if defined(__x86_64__)
// The recurrence on 16-byte pieces (crc_clmul.cpp), from kSpreadFrom bytes:
// the PCLMULQDQ form's, and the VPCLMULQDQ form's below its own 32-byte one.
// x86-64 only (state and parity take all sixteen vector registers).
inline constexpr std::size_t kSpreadFrom = 512;
__attribute__((target("pclmul,sse4.1"))) std::uint32_t
crc16_spread_clmul(std::uint32_t reg, const std::uint8_t *data, std::size_t length) noexcept;
#endif

namespace crc_fold {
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

// Q = x^15 + x + 1 (plain bits) and the relation the recurrence stands on,
// for the piece widths it is used with.
inline constexpr std::uint32_t kQ = 0x8003u;

constexpr std::uint32_t clmul_small(std::uint32_t a, std::uint32_t b) {
    std::uint32_t r = 0;
    for (int i = 0; i < 16; ++i)
        if (b >> i & 1u) r ^= a << i;
    return r;
}

constexpr std::uint32_t xpow_mod_q(unsigned k) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x8000u) r ^= kQ;
    }
    return r;
}

constexpr std::uint32_t reflect16(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 16; ++i)
        if (v >> i & 1u) r |= 1u << (15 - i);
    return r;
}

static_assert(clmul_small(0x3u, kQ) == 0x18005u, "P = (x + 1) Q");
static_assert(xpow_mod_q(15 * 64) == (xpow_mod_q(64) ^ 1u), "x^960 = x^64 + 1 (mod Q)");
static_assert(xpow_mod_q(15 * 128) == (xpow_mod_q(128) ^ 1u), "x^1920 = x^128 + 1 (mod Q)");
static_assert(xpow_mod_q(15 * 256) == (xpow_mod_q(256) ^ 1u), "x^3840 = x^256 + 1 (mod Q)");
// Q as a 16-bit register (bit i for x^(15 - i)): added to a remainder modulo
// P, it keeps it modulo Q and flips its parity.
inline constexpr std::uint32_t kQRegister = reflect16(kQ);
static_assert(kQRegister == 0xC001u);

inline constexpr auto kFold128 = fold_constants(128);
inline constexpr auto kFold256 = fold_constants(256);
inline constexpr auto kFold384 = fold_constants(384);
inline constexpr auto kFold512 = fold_constants(512);
inline constexpr auto kFold1024 = fold_constants(1024);

__attribute__((target("pclmul,sse4.1"))) inline __m128i
fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The product of an accumulator's halves with the constants of one
// distance, to be added to the piece that distance on.
__attribute__((target("pclmul,sse4.1"))) inline __m128i
moved(__m128i acc, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11));
}

// pshufb masks for a tail of r bytes (1 to 15).  kTail + 16 + r takes
// bytes r..15 of a vector down to 0..15 - r, its set high bits marking the
// top r bytes; kTail + r takes the first r bytes up to the top, zeros below.
alignas(16) inline constexpr std::uint8_t kTail[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The CRC of the 16 bytes of x from register 0: byte i's slice for the
// 15 - i bytes after it.  The four words come out of the register (no trip
// through memory) and each gives a sum of four lookups, kept apart so that
// the compiler does not chain all sixteen: the sixteen loads go out at once
// and two XORs join the sums.
__attribute__((target("pclmul,sse4.1"))) inline std::uint32_t crc_of_block(__m128i x) {
    const std::uint32_t w[4] = {static_cast<std::uint32_t>(_mm_cvtsi128_si32(x)),
                                static_cast<std::uint32_t>(_mm_extract_epi32(x, 1)),
                                static_cast<std::uint32_t>(_mm_extract_epi32(x, 2)),
                                static_cast<std::uint32_t>(_mm_extract_epi32(x, 3))};
    std::uint32_t sum[4];
    for (int i = 0; i < 4; ++i) {
        sum[i] = CRCSlice[15 - 4 * i][w[i] & 0xFFu] ^ CRCSlice[14 - 4 * i][w[i] >> 8 & 0xFFu] ^
                 CRCSlice[13 - 4 * i][w[i] >> 16 & 0xFFu] ^ CRCSlice[12 - 4 * i][w[i] >> 24];
        asm("" : "+r"(sum[i]));
    }
    return (sum[0] ^ sum[1]) ^ (sum[2] ^ sum[3]);
}

// The accumulator x, congruent to the message up to `data`, and the last
// `length` bytes (fewer than 128) to the CRC.  At least 16 bytes of message
// lie before `data`, so a tail of r < 16 bytes is read as the 16 bytes that
// end the message: x followed by the tail is 16 + r bytes, whose first r
// (x's first r, zeros in front) are folded onto its last 16 (the rest of x,
// then the tail).  Then the tables, once.
__attribute__((target("pclmul,sse4.1"))) inline std::uint32_t
finish(__m128i x, __m128i k128, const std::uint8_t *data, std::size_t length) {
    for (; length >= 16; data += 16, length -= 16) x = fold(x, k128, load(data));
    if (length != 0) {
        const __m128i down = load(kTail + 16 + length);
        const __m128i rest = _mm_blendv_epi8(_mm_shuffle_epi8(x, down), load(data + length - 16), down);
        x = fold(_mm_shuffle_epi8(x, load(kTail + length)), k128, rest);
    }
    return crc_of_block(x);
}

// 240 bytes of message in e[0..14], in order, to a 16-byte accumulator
// congruent to them modulo Q (not modulo P: see the parity in the callers).
__attribute__((target("pclmul,sse4.1"))) inline __m128i reduce240(__m128i *e) {
    // Thirty 8-byte pieces: the same recurrence on those (x^960 = x^64 + 1
    // modulo Q) leaves the last fifteen, 120 bytes, without a multiplication.  8-byte piece 2i is the
    // low half of e[i]; pieces 2i - 14 and 2i - 15 are the low half of
    // e[i - 7] and the high half of e[i - 8], and for 2i + 1 both halves of
    // e[i - 7].  e[0..6] stay as they are (they only move); the parity of
    // the message does not change, so nothing is kept aside for it.
    for (int i = 7; i < 15; ++i) {
        const __m128i before = i == 7 ? _mm_setzero_si128() : e[i - 8];
        e[i] = _mm_xor_si128(_mm_xor_si128(e[i], e[i - 7]), _mm_alignr_epi8(e[i - 7], before, 8));
    }
    // The last 8-byte piece takes nothing from 14 before, the one that stays
    // (the high half of e[7]).
    e[14] = _mm_xor_si128(e[14], _mm_unpackhi_epi64(_mm_setzero_si128(), e[7]));
    // The high half of e[7] (zeros in front) and e[8..14]: four lanes fold 64
    // bytes on, then two 32, then one 16.
    e[7] = _mm_unpackhi_epi64(_mm_setzero_si128(), e[7]);
    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
    const __m128i k256 = load(reinterpret_cast<const std::uint8_t *>(kFold256.data()));
    const __m128i k512 = load(reinterpret_cast<const std::uint8_t *>(kFold512.data()));
    for (int i = 7; i < 11; ++i) e[i + 4] = fold(e[i], k512, e[i + 4]);
    e[13] = fold(e[11], k256, e[13]);
    e[14] = fold(e[12], k256, e[14]);
    return fold(e[13], k128, e[14]);
}

// The end of both recurrence forms: x, congruent modulo Q to the message up
// to its last whole piece, and the parity of those pieces (the starting
// register XORed into the first) in 16 bytes; the rest bytes after them
// (fewer than 32, at least 16 bytes of message before them) complete both.
// Of the two remainders modulo P, the one with the parity of the message.
// The rest bytes join the parity as vectors, the last of them read as the
// 16 bytes that end the message with the ones before masked off.
__attribute__((target("pclmul,sse4.1"))) inline std::uint32_t
finish_spread(__m128i x, __m128i k128, __m128i parity, const std::uint8_t *data, std::size_t rest) {
    const std::uint8_t *tail = data;
    std::size_t left = rest;
    if (left >= 16) {
        parity = _mm_xor_si128(parity, load(tail));
        tail += 16;
        left -= 16;
    }
    if (left != 0)
        parity = _mm_xor_si128(parity, _mm_blendv_epi8(_mm_setzero_si128(), load(tail + left - 16),
                                                       load(kTail + 16 + left)));
    parity = _mm_xor_si128(parity, _mm_unpackhi_epi64(parity, parity));
    parity = _mm_xor_si128(parity, _mm_shuffle_epi32(parity, 1));
    const unsigned bits = static_cast<unsigned>(_mm_cvtsi128_si32(parity));

    std::uint32_t crc = finish(x, k128, data, rest);
    if ((__builtin_parity(bits) ^ __builtin_parity(crc)) != 0) crc ^= kQRegister;
    return crc;
}

}  // namespace crc_fold
}  // namespace zorvek::core

#endif  // ZV_X86
#endif  // ZORVEK32_SRC_CHECKSUM_CRC_FOLD_H
