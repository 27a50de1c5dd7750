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
//
// Longer messages are first shortened without any multiplication.  P is
// (x + 1) Q with Q = x^15 + x + 1, and Q(x)^w = Q(x^w) for w a power of two,
// so x^(15w) = x^w + 1 modulo Q: a w-bit piece of the message may be taken
// out and added back 14 and 15 pieces further on without changing the
// message modulo Q.  Doing that to every piece but the last fifteen, in
// message order, is a recurrence of two XORs a piece with no short chain
// (see spread_blocks below).  Modulo x + 1 a message is the parity of its bits,
// which the move changes, so the parity of the original is kept aside; the
// CRC of the fifteen pieces left (240 bytes for w = 128) is right modulo Q,
// and of the two remainders modulo P that are, the one with the right
// parity is the CRC (they differ by Q, which has odd parity).  A processor
// that takes two cycles a PCLMULQDQ folds 16 bytes in four cycles; the
// recurrence takes about one.  The pieces left go through it again with
// narrower pieces (reduce240) before they are folded.
//
// Where: the PCLMULQDQ form on 16-byte pieces from 512 bytes, x86-64 only
// (state and parity take all sixteen vector registers; i686 folds); the
// VPCLMULQDQ form on 32-byte pieces from 1024 bytes, on i686 with most of
// the state in memory, and on 16-byte pieces from 512 bytes on x86-64.
#include "core.h"
#include "x86/cpu.h"

#include <array>
#include <cstdint>
#include <cstring>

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

// Q = x^15 + x + 1 (plain bits) and the relation the recurrence stands on,
// for the piece widths it is used with.
constexpr std::uint32_t kQ = 0x8003u;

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
constexpr std::uint32_t kQRegister = reflect16(kQ);
static_assert(kQRegister == 0xC001u);

constexpr auto kFold128 = fold_constants(128);
constexpr auto kFold256 = fold_constants(256);
constexpr auto kFold512 = fold_constants(512);
constexpr auto kFold1024 = fold_constants(1024);
#if !defined(__x86_64__)
constexpr auto kFold2048 = fold_constants(2048);  // i686 only (see crc16_spread_vpclmul)
#endif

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

// Folding of up to 127 bytes by the 16-byte accumulator and the tables.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t
finish(__m128i x, __m128i k128, const std::uint8_t *data, std::size_t length) {
    for (; length >= 16; data += 16, length -= 16) x = fold(x, k128, load(data));
    std::uint8_t block[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(block), x);
    return crc16_update_portable(crc16_update_portable(0, block, sizeof block), data, length);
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

#if defined(__x86_64__)
// Blocks of the recurrence: fifteen 16-byte pieces m[0..14] (16-byte
// aligned) onto the state e[0..14], which holds the pieces of the block
// before.  Piece t becomes m[t] + e[t - 14] + e[t - 15], taking over the two
// pieces that move onto it; updating in place in order, e[i + 1] is still the
// old one when piece i needs it and e[0] already the new one when piece 14
// does.  The pieces of the block add up to the new e[1..14] and the old
// e[0], so the parity needs no second look at the message, and the sixteen
// registers of x86-64 hold it all.
__attribute__((target("pclmul,sse4.1"))) void
spread_blocks(__m128i *e, __m128i &parity, const std::uint8_t *p, std::size_t blocks) {
    // The state in xmm0..xmm14 and the parity in xmm15 for the whole loop:
    // the compiler left to itself shares sums between the state and the
    // parity, runs out of registers and keeps half of it on the stack.
    asm volatile(
        "movdqa 0(%[e]), %%xmm0\n\t" "movdqa 16(%[e]), %%xmm1\n\t" "movdqa 32(%[e]), %%xmm2\n\t"
        "movdqa 48(%[e]), %%xmm3\n\t" "movdqa 64(%[e]), %%xmm4\n\t" "movdqa 80(%[e]), %%xmm5\n\t"
        "movdqa 96(%[e]), %%xmm6\n\t" "movdqa 112(%[e]), %%xmm7\n\t" "movdqa 128(%[e]), %%xmm8\n\t"
        "movdqa 144(%[e]), %%xmm9\n\t" "movdqa 160(%[e]), %%xmm10\n\t" "movdqa 176(%[e]), %%xmm11\n\t"
        "movdqa 192(%[e]), %%xmm12\n\t" "movdqa 208(%[e]), %%xmm13\n\t" "movdqa 224(%[e]), %%xmm14\n\t"
        "movdqa (%[par]), %%xmm15\n\t"
        "1:\n\t"
        "pxor %%xmm0, %%xmm15\n\t"
        "pxor %%xmm1, %%xmm0\n\t" "pxor 0(%[p]), %%xmm0\n\t"
        "pxor %%xmm2, %%xmm1\n\t" "pxor 16(%[p]), %%xmm1\n\t" "pxor %%xmm1, %%xmm15\n\t"
        "pxor %%xmm3, %%xmm2\n\t" "pxor 32(%[p]), %%xmm2\n\t" "pxor %%xmm2, %%xmm15\n\t"
        "pxor %%xmm4, %%xmm3\n\t" "pxor 48(%[p]), %%xmm3\n\t" "pxor %%xmm3, %%xmm15\n\t"
        "pxor %%xmm5, %%xmm4\n\t" "pxor 64(%[p]), %%xmm4\n\t" "pxor %%xmm4, %%xmm15\n\t"
        "pxor %%xmm6, %%xmm5\n\t" "pxor 80(%[p]), %%xmm5\n\t" "pxor %%xmm5, %%xmm15\n\t"
        "pxor %%xmm7, %%xmm6\n\t" "pxor 96(%[p]), %%xmm6\n\t" "pxor %%xmm6, %%xmm15\n\t"
        "pxor %%xmm8, %%xmm7\n\t" "pxor 112(%[p]), %%xmm7\n\t" "pxor %%xmm7, %%xmm15\n\t"
        "pxor %%xmm9, %%xmm8\n\t" "pxor 128(%[p]), %%xmm8\n\t" "pxor %%xmm8, %%xmm15\n\t"
        "pxor %%xmm10, %%xmm9\n\t" "pxor 144(%[p]), %%xmm9\n\t" "pxor %%xmm9, %%xmm15\n\t"
        "pxor %%xmm11, %%xmm10\n\t" "pxor 160(%[p]), %%xmm10\n\t" "pxor %%xmm10, %%xmm15\n\t"
        "pxor %%xmm12, %%xmm11\n\t" "pxor 176(%[p]), %%xmm11\n\t" "pxor %%xmm11, %%xmm15\n\t"
        "pxor %%xmm13, %%xmm12\n\t" "pxor 192(%[p]), %%xmm12\n\t" "pxor %%xmm12, %%xmm15\n\t"
        "pxor %%xmm14, %%xmm13\n\t" "pxor 208(%[p]), %%xmm13\n\t" "pxor %%xmm13, %%xmm15\n\t"
        "pxor %%xmm0, %%xmm14\n\t" "pxor 224(%[p]), %%xmm14\n\t" "pxor %%xmm14, %%xmm15\n\t"
        "add $240, %[p]\n\t"
        "dec %[n]\n\t"
        "jnz 1b\n\t"
        "movdqa %%xmm0, 0(%[e])\n\t" "movdqa %%xmm1, 16(%[e])\n\t" "movdqa %%xmm2, 32(%[e])\n\t"
        "movdqa %%xmm3, 48(%[e])\n\t" "movdqa %%xmm4, 64(%[e])\n\t" "movdqa %%xmm5, 80(%[e])\n\t"
        "movdqa %%xmm6, 96(%[e])\n\t" "movdqa %%xmm7, 112(%[e])\n\t" "movdqa %%xmm8, 128(%[e])\n\t"
        "movdqa %%xmm9, 144(%[e])\n\t" "movdqa %%xmm10, 160(%[e])\n\t" "movdqa %%xmm11, 176(%[e])\n\t"
        "movdqa %%xmm12, 192(%[e])\n\t" "movdqa %%xmm13, 208(%[e])\n\t" "movdqa %%xmm14, 224(%[e])\n\t"
        "movdqa %%xmm15, (%[par])\n\t"
        : [p] "+r"(p), [n] "+r"(blocks)
        : [e] "r"(e), [par] "r"(&parity)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc", "memory");
}

// pshufb masks: kShiftUp + 16 - a moves the first a bytes of a vector to
// its top, zeros below.
alignas(16) constexpr std::uint8_t kShiftUp[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The message in 16-byte pieces on the 16-byte grid of addresses through the
// recurrence, then the fifteen pieces left folded together, the bytes after
// the last whole piece and the parity.  The first piece is the bytes up to
// the first aligned address (1 to 16 of them, with zeros in front: leading
// zeros do not change a CRC), and the first block is padded in front with
// zero pieces so that the last whole piece ends a block.  At least 256 bytes.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t
crc16_spread_clmul(std::uint32_t reg, const std::uint8_t *data, std::size_t length) noexcept {
    std::size_t lead = 16 - (reinterpret_cast<std::uintptr_t>(data) & 15u);
    if (lead == 1) {
        // The register takes two bytes of the first piece: one byte by the
        // tables, and the next piece starts the message.
        reg = crc16_update_portable(reg, data, 1);
        ++data;
        --length;
        lead = 16;
    }
    const std::size_t pieces = 1 + (length - lead) / 16, rest = (length - lead) % 16;
    const std::size_t head = (pieces - 1) % 15 + 1;  // pieces of the first block, 1 to 15

    // The first block needs no work: from a state of zeros, piece i of it
    // becomes e[i] (and the last one also takes the first, when the block is
    // whole).  Its fourteen whole pieces are always copied (the message has
    // them), the ones past the block landing in the spare room after e.
    alignas(16) __m128i e[15 + 14];
    __m128i zero = _mm_setzero_si128();
    asm("" : "+x"(zero));  // stores of a value, not a memset call
    for (int i = 0; i < 15; ++i) e[i] = zero;
    // A starting register is the same as XORing it into the first two bytes.
    const __m128i start = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i *at = e + (15 - head);
    at[0] = _mm_shuffle_epi8(start, load(kShiftUp + lead));
    data += lead;
    for (int i = 0; i < 14; ++i) {
        __m128i piece = _mm_load_si128(reinterpret_cast<const __m128i *>(data + 16 * i));
        asm("" : "+x"(piece));  // nor a memcpy call
        at[1 + i] = piece;
    }
    data += 16 * (head - 1);
    e[14] = _mm_xor_si128(e[14], e[0]);
    // The block's pieces add up to e[1..14] (see spread_blocks).
    __m128i parity = _mm_xor_si128(
        _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(e[1], e[2]), _mm_xor_si128(e[3], e[4])),
                      _mm_xor_si128(_mm_xor_si128(e[5], e[6]), _mm_xor_si128(e[7], e[8]))),
        _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(e[9], e[10]), _mm_xor_si128(e[11], e[12])),
                      _mm_xor_si128(e[13], e[14])));
    if (const std::size_t blocks = (pieces - head) / 15; blocks != 0) {
        spread_blocks(e, parity, data, blocks);
        data += blocks * 15 * 16;
    }
    // The last piece takes no piece from 14 before: that one stays where it
    // is (it is e[0] now), being among the last fifteen.
    e[14] = _mm_xor_si128(e[14], e[0]);

    // e[0..14] are 240 bytes of message in order.
    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
    const __m128i x = reduce240(e);

    // Parity of the message: the pieces (the starting register XORed into
    // the first) and the bytes after the last piece.
    std::uint8_t bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), parity);
    std::uint64_t lo, hi;
    std::memcpy(&lo, bytes, 8);
    std::memcpy(&hi, bytes + 8, 8);
    std::uint64_t bits = lo ^ hi;
    for (std::size_t i = 0; i < rest; ++i) bits ^= data[i];

    std::uint32_t crc = finish(x, k128, data, rest);
    if ((__builtin_parityll(bits) ^ __builtin_parity(crc)) != 0) crc ^= kQRegister;
    return crc;
}

constexpr std::size_t kSpreadFrom = 512;
#endif

constexpr std::size_t kSpread256From = 1024;

// The recurrence on 32-byte pieces (x^3840 = x^256 + 1 modulo Q), for the
// VPCLMULQDQ form: the same blocks as spread_blocks, fifteen pieces being 480
// bytes at 32-byte aligned addresses, in ymm0..ymm15 on x86-64; i686 keeps
// most of the state in memory, one load, one store and three XORs a piece.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) void
spread_blocks256(__m256i *e, __m256i &parity, const std::uint8_t *p, std::size_t blocks) {
#if defined(__x86_64__)
    asm volatile(
        "vmovdqa 0(%[e]), %%ymm0\n\t" "vmovdqa 32(%[e]), %%ymm1\n\t" "vmovdqa 64(%[e]), %%ymm2\n\t"
        "vmovdqa 96(%[e]), %%ymm3\n\t" "vmovdqa 128(%[e]), %%ymm4\n\t" "vmovdqa 160(%[e]), %%ymm5\n\t"
        "vmovdqa 192(%[e]), %%ymm6\n\t" "vmovdqa 224(%[e]), %%ymm7\n\t" "vmovdqa 256(%[e]), %%ymm8\n\t"
        "vmovdqa 288(%[e]), %%ymm9\n\t" "vmovdqa 320(%[e]), %%ymm10\n\t" "vmovdqa 352(%[e]), %%ymm11\n\t"
        "vmovdqa 384(%[e]), %%ymm12\n\t" "vmovdqa 416(%[e]), %%ymm13\n\t" "vmovdqa 448(%[e]), %%ymm14\n\t"
        "vmovdqa (%[par]), %%ymm15\n\t"
        "1:\n\t"
        "vpxor %%ymm0, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm1, %%ymm0, %%ymm0\n\t" "vpxor 0(%[p]), %%ymm0, %%ymm0\n\t"
        "vpxor %%ymm2, %%ymm1, %%ymm1\n\t" "vpxor 32(%[p]), %%ymm1, %%ymm1\n\t"
        "vpxor %%ymm1, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm3, %%ymm2, %%ymm2\n\t" "vpxor 64(%[p]), %%ymm2, %%ymm2\n\t"
        "vpxor %%ymm2, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm4, %%ymm3, %%ymm3\n\t" "vpxor 96(%[p]), %%ymm3, %%ymm3\n\t"
        "vpxor %%ymm3, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm5, %%ymm4, %%ymm4\n\t" "vpxor 128(%[p]), %%ymm4, %%ymm4\n\t"
        "vpxor %%ymm4, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm6, %%ymm5, %%ymm5\n\t" "vpxor 160(%[p]), %%ymm5, %%ymm5\n\t"
        "vpxor %%ymm5, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm7, %%ymm6, %%ymm6\n\t" "vpxor 192(%[p]), %%ymm6, %%ymm6\n\t"
        "vpxor %%ymm6, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm8, %%ymm7, %%ymm7\n\t" "vpxor 224(%[p]), %%ymm7, %%ymm7\n\t"
        "vpxor %%ymm7, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm9, %%ymm8, %%ymm8\n\t" "vpxor 256(%[p]), %%ymm8, %%ymm8\n\t"
        "vpxor %%ymm8, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm10, %%ymm9, %%ymm9\n\t" "vpxor 288(%[p]), %%ymm9, %%ymm9\n\t"
        "vpxor %%ymm9, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm11, %%ymm10, %%ymm10\n\t" "vpxor 320(%[p]), %%ymm10, %%ymm10\n\t"
        "vpxor %%ymm10, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm12, %%ymm11, %%ymm11\n\t" "vpxor 352(%[p]), %%ymm11, %%ymm11\n\t"
        "vpxor %%ymm11, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm13, %%ymm12, %%ymm12\n\t" "vpxor 384(%[p]), %%ymm12, %%ymm12\n\t"
        "vpxor %%ymm12, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm14, %%ymm13, %%ymm13\n\t" "vpxor 416(%[p]), %%ymm13, %%ymm13\n\t"
        "vpxor %%ymm13, %%ymm15, %%ymm15\n\t"
        "vpxor %%ymm0, %%ymm14, %%ymm14\n\t" "vpxor 448(%[p]), %%ymm14, %%ymm14\n\t"
        "vpxor %%ymm14, %%ymm15, %%ymm15\n\t"
        "add $480, %[p]\n\t"
        "dec %[n]\n\t"
        "jnz 1b\n\t"
        "vmovdqa %%ymm0, 0(%[e])\n\t" "vmovdqa %%ymm1, 32(%[e])\n\t" "vmovdqa %%ymm2, 64(%[e])\n\t"
        "vmovdqa %%ymm3, 96(%[e])\n\t" "vmovdqa %%ymm4, 128(%[e])\n\t" "vmovdqa %%ymm5, 160(%[e])\n\t"
        "vmovdqa %%ymm6, 192(%[e])\n\t" "vmovdqa %%ymm7, 224(%[e])\n\t" "vmovdqa %%ymm8, 256(%[e])\n\t"
        "vmovdqa %%ymm9, 288(%[e])\n\t" "vmovdqa %%ymm10, 320(%[e])\n\t" "vmovdqa %%ymm11, 352(%[e])\n\t"
        "vmovdqa %%ymm12, 384(%[e])\n\t" "vmovdqa %%ymm13, 416(%[e])\n\t" "vmovdqa %%ymm14, 448(%[e])\n\t"
        "vmovdqa %%ymm15, (%[par])\n\t"
        : [p] "+r"(p), [n] "+r"(blocks)
        : [e] "r"(e), [par] "r"(&parity)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc", "memory");
#else
    // Eight registers: e[0..10] stay in e, each old piece loaded once (it
    // is the next piece's partner first), e[11..14] in ymm3..ymm6, the new
    // e[0] in ymm2 for e[14], the parity in ymm7.
    asm volatile(
        "vmovdqa (%[par]), %%ymm7\n\t" "vmovdqa 352(%[e]), %%ymm3\n\t"
        "vmovdqa 384(%[e]), %%ymm4\n\t" "vmovdqa 416(%[e]), %%ymm5\n\t"
        "vmovdqa 448(%[e]), %%ymm6\n\t" "1:\n\t"
        "vmovdqa 0(%[e]), %%ymm0\n\t" "vpxor %%ymm0, %%ymm7, %%ymm7\n\t"
        "vmovdqa 32(%[e]), %%ymm1\n\t" "vpxor %%ymm1, %%ymm0, %%ymm2\n\t"
        "vpxor 0(%[p]), %%ymm2, %%ymm2\n\t" "vmovdqa %%ymm2, 0(%[e])\n\t"
        "vmovdqa 64(%[e]), %%ymm0\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
        "vpxor 32(%[p]), %%ymm1, %%ymm1\n\t" "vmovdqa %%ymm1, 32(%[e])\n\t"
        "vpxor %%ymm1, %%ymm7, %%ymm7\n\t" "vmovdqa 96(%[e]), %%ymm1\n\t"
        "vpxor %%ymm1, %%ymm0, %%ymm0\n\t" "vpxor 64(%[p]), %%ymm0, %%ymm0\n\t"
        "vmovdqa %%ymm0, 64(%[e])\n\t" "vpxor %%ymm0, %%ymm7, %%ymm7\n\t"
        "vmovdqa 128(%[e]), %%ymm0\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
        "vpxor 96(%[p]), %%ymm1, %%ymm1\n\t" "vmovdqa %%ymm1, 96(%[e])\n\t"
        "vpxor %%ymm1, %%ymm7, %%ymm7\n\t" "vmovdqa 160(%[e]), %%ymm1\n\t"
        "vpxor %%ymm1, %%ymm0, %%ymm0\n\t" "vpxor 128(%[p]), %%ymm0, %%ymm0\n\t"
        "vmovdqa %%ymm0, 128(%[e])\n\t" "vpxor %%ymm0, %%ymm7, %%ymm7\n\t"
        "vmovdqa 192(%[e]), %%ymm0\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
        "vpxor 160(%[p]), %%ymm1, %%ymm1\n\t" "vmovdqa %%ymm1, 160(%[e])\n\t"
        "vpxor %%ymm1, %%ymm7, %%ymm7\n\t" "vmovdqa 224(%[e]), %%ymm1\n\t"
        "vpxor %%ymm1, %%ymm0, %%ymm0\n\t" "vpxor 192(%[p]), %%ymm0, %%ymm0\n\t"
        "vmovdqa %%ymm0, 192(%[e])\n\t" "vpxor %%ymm0, %%ymm7, %%ymm7\n\t"
        "vmovdqa 256(%[e]), %%ymm0\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
        "vpxor 224(%[p]), %%ymm1, %%ymm1\n\t" "vmovdqa %%ymm1, 224(%[e])\n\t"
        "vpxor %%ymm1, %%ymm7, %%ymm7\n\t" "vmovdqa 288(%[e]), %%ymm1\n\t"
        "vpxor %%ymm1, %%ymm0, %%ymm0\n\t" "vpxor 256(%[p]), %%ymm0, %%ymm0\n\t"
        "vmovdqa %%ymm0, 256(%[e])\n\t" "vpxor %%ymm0, %%ymm7, %%ymm7\n\t"
        "vmovdqa 320(%[e]), %%ymm0\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
        "vpxor 288(%[p]), %%ymm1, %%ymm1\n\t" "vmovdqa %%ymm1, 288(%[e])\n\t"
        "vpxor %%ymm1, %%ymm7, %%ymm7\n\t" "vpxor %%ymm3, %%ymm0, %%ymm0\n\t"
        "vpxor 320(%[p]), %%ymm0, %%ymm0\n\t" "vmovdqa %%ymm0, 320(%[e])\n\t"
        "vpxor %%ymm0, %%ymm7, %%ymm7\n\t" "vpxor %%ymm4, %%ymm3, %%ymm3\n\t"
        "vpxor 352(%[p]), %%ymm3, %%ymm3\n\t" "vpxor %%ymm3, %%ymm7, %%ymm7\n\t"
        "vpxor %%ymm5, %%ymm4, %%ymm4\n\t" "vpxor 384(%[p]), %%ymm4, %%ymm4\n\t"
        "vpxor %%ymm4, %%ymm7, %%ymm7\n\t" "vpxor %%ymm6, %%ymm5, %%ymm5\n\t"
        "vpxor 416(%[p]), %%ymm5, %%ymm5\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
        "vpxor %%ymm2, %%ymm6, %%ymm6\n\t" "vpxor 448(%[p]), %%ymm6, %%ymm6\n\t"
        "vpxor %%ymm6, %%ymm7, %%ymm7\n\t" "add $480, %[p]\n\t"
        "dec %[n]\n\t" "jnz 1b\n\t"
        "vmovdqa %%ymm3, 352(%[e])\n\t" "vmovdqa %%ymm4, 384(%[e])\n\t"
        "vmovdqa %%ymm5, 416(%[e])\n\t" "vmovdqa %%ymm6, 448(%[e])\n\t"
        "vmovdqa %%ymm7, (%[par])\n\t"
        : [p] "+r"(p), [n] "+r"(blocks)
        : [e] "r"(e), [par] "r"(&parity)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory");
#endif
}

#if !defined(__x86_64__)
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i
fold256(__m256i acc, __m256i k, __m256i next) {
    const __m256i lo = _mm256_clmulepi64_epi128(acc, k, 0x00);
    const __m256i hi = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i
broadcast_constants(const std::array<std::uint64_t, 2> &k) {
    return _mm256_broadcastsi128_si256(load(reinterpret_cast<const std::uint8_t *>(k.data())));
}
#endif

// As crc16_spread_clmul, with 32-byte pieces on the 32-byte grid.  The first
// piece (1 to 32 bytes, zeros in front) is shifted into place through a
// buffer.  At least 512 bytes.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) std::uint32_t
crc16_spread_vpclmul(std::uint32_t reg, const std::uint8_t *data, std::size_t length) noexcept {
    std::size_t lead = 32 - (reinterpret_cast<std::uintptr_t>(data) & 31u);
    if (lead == 1) {
        reg = crc16_update_portable(reg, data, 1);
        ++data;
        --length;
        lead = 32;
    }
    const std::size_t pieces = 1 + (length - lead) / 32, rest = (length - lead) % 32;
    const std::size_t head = (pieces - 1) % 15 + 1;

    alignas(32) __m256i e[15 + 14];
    __m256i zero = _mm256_setzero_si256();
    asm("" : "+x"(zero));
    for (int i = 0; i < 15; ++i) e[i] = zero;
    alignas(32) std::uint8_t shift[64];
    _mm256_store_si256(reinterpret_cast<__m256i *>(shift), zero);
    _mm256_store_si256(reinterpret_cast<__m256i *>(shift + 32),
                       _mm256_xor_si256(load256(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg)))));
    __m256i *at = e + (15 - head);
    at[0] = load256(shift + lead);
    data += lead;
    for (int i = 0; i < 14; ++i) {
        __m256i piece = _mm256_load_si256(reinterpret_cast<const __m256i *>(data + 32 * i));
        asm("" : "+x"(piece));
        at[1 + i] = piece;
    }
    data += 32 * (head - 1);
    e[14] = _mm256_xor_si256(e[14], e[0]);
    __m256i parity = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(e[1], e[2]), _mm256_xor_si256(e[3], e[4])),
                         _mm256_xor_si256(_mm256_xor_si256(e[5], e[6]), _mm256_xor_si256(e[7], e[8]))),
        _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(e[9], e[10]), _mm256_xor_si256(e[11], e[12])),
                         _mm256_xor_si256(e[13], e[14])));
    if (const std::size_t blocks = (pieces - head) / 15; blocks != 0) {
        spread_blocks256(e, parity, data, blocks);
        data += blocks * 15 * 32;
    }
    e[14] = _mm256_xor_si256(e[14], e[0]);

#if defined(__x86_64__)
    // 480 bytes left, thirty 16-byte pieces: the recurrence of the
    // PCLMULQDQ form on them (as reduce240 does on 8-byte pieces, here on
    // the halves of e) leaves the last fifteen, the high half of e[7] and
    // e[8..14], for reduce240.
    const __m256i none = _mm256_setzero_si256();
    for (int i = 7; i < 15; ++i)
        e[i] = _mm256_xor_si256(_mm256_xor_si256(e[i], e[i - 7]),
                                _mm256_permute2x128_si256(i == 7 ? none : e[i - 8], e[i - 7], 0x21));
    e[14] = _mm256_xor_si256(e[14], _mm256_blend_epi32(none, e[7], 0xF0));
    __m128i r[15];
    r[0] = _mm256_extracti128_si256(e[7], 1);
    for (int i = 8; i < 15; ++i) {
        r[2 * i - 15] = _mm256_castsi256_si128(e[i]);
        r[2 * i - 14] = _mm256_extracti128_si256(e[i], 1);
    }
    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
    const __m128i x = reduce240(r);
#else
    // With eight registers the pieces of reduce240 would live on the stack;
    // folding is faster there.
    // Fold 256 bytes on, then 128, 64, 32, and the two
    // halves of the last one together.
    const __m256i k2048 = broadcast_constants(kFold2048), k1024 = broadcast_constants(kFold1024);
    const __m256i k512 = broadcast_constants(kFold512), k256 = broadcast_constants(kFold256);
    for (int i = 0; i < 7; ++i) e[i + 8] = fold256(e[i], k2048, e[i + 8]);
    for (int i = 7; i < 11; ++i) e[i + 4] = fold256(e[i], k1024, e[i + 4]);
    e[13] = fold256(e[11], k512, e[13]);
    e[14] = fold256(e[12], k512, e[14]);
    const __m256i y = fold256(e[13], k256, e[14]);
    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
    const __m128i x = fold(_mm256_castsi256_si128(y), k128, _mm256_extracti128_si256(y, 1));
#endif

    const __m128i p128 = _mm_xor_si128(_mm256_castsi256_si128(parity), _mm256_extracti128_si256(parity, 1));
    std::uint8_t bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), p128);
    std::uint64_t lo, hi;
    std::memcpy(&lo, bytes, 8);
    std::memcpy(&hi, bytes + 8, 8);
    std::uint64_t bits = lo ^ hi;
    for (std::size_t i = 0; i < rest; ++i) bits ^= data[i];

    std::uint32_t crc = finish(x, k128, data, rest);
    if ((__builtin_parityll(bits) ^ __builtin_parity(crc)) != 0) crc ^= kQRegister;
    return crc;
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t
fold_clmul(std::uint32_t reg, const std::uint8_t *data, std::size_t length) noexcept {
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
    const __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    return finish(x, k128, data, length);
}

}  // namespace

__attribute__((target("pclmul,sse4.1"))) std::uint32_t
crc16_update_clmul(std::uint32_t reg, const std::uint8_t *data,
                   std::size_t length) noexcept {
#if defined(__x86_64__)
    // With eight registers (i686) the state lives on the stack and the
    // recurrence gains nothing over folding.
    if (length >= kSpreadFrom) return crc16_spread_clmul(reg, data, length);
#endif
    return fold_clmul(reg, data, length);
}

// The same folding on two 16-byte pieces per vector: four 32-byte
// accumulators take 128 bytes a step; they are then folded one 16-byte
// piece after the other, in message order, into one.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) std::uint32_t
crc16_update_vpclmul(std::uint32_t reg, const std::uint8_t *data,
                     std::size_t length) noexcept {
    if (length < 256) return crc16_update_clmul(reg, data, length);
    // Three XORs a piece beat two multiplications a 32-byte piece where
    // measured; between 512 and 1024 bytes the 16-byte recurrence is faster
    // than either on x86-64.
    if (length >= kSpread256From) return crc16_spread_vpclmul(reg, data, length);
#if defined(__x86_64__)
    if (length >= kSpreadFrom) return crc16_spread_clmul(reg, data, length);
#endif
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
