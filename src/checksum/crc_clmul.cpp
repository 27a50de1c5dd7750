// SPDX-License-Identifier: MIT
// CRC-16/ARC by carry-less multiplication (PCLMULQDQ, SSE4.1); the method,
// its constants and the helpers shared with the VPCLMULQDQ form are in
// crc_fold.h.
//
// Folding (fold_clmul, from 32 bytes): four 16-byte accumulators, eight
// from 128 bytes on, take a step of 64 or 128 bytes, then are folded into
// one; the last 1 to 15 bytes are folded in with the 16 that end the
// message (crc_fold.h, finish).  From 512 bytes
// on x86-64 the message first goes through the recurrence on 16-byte pieces
// (crc16_spread_clmul; state and parity take all sixteen vector registers,
// so i686 folds at every length).  A processor that takes two cycles a
// PCLMULQDQ folds 16 bytes in four cycles; the recurrence takes about one.
#include "checksum/crc_fold.h"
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
using namespace crc_fold;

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
    // The state in xmm0..xmm12 for the whole loop, e[13] and e[14] in e,
    // xmm13 for them in turn, and the parity in two sums, xmm15 and xmm14,
    // taking the pieces in turn: one chain of fifteen XORs a block would set
    // the pace, and two more loads and stores a block cost less.  Left to
    // itself the compiler shares sums between the state and the parity,
    // runs out of registers and keeps half of it on the stack.
    asm volatile(
        "movdqa 0(%[e]), %%xmm0\n\t" "movdqa 16(%[e]), %%xmm1\n\t" "movdqa 32(%[e]), %%xmm2\n\t"
        "movdqa 48(%[e]), %%xmm3\n\t" "movdqa 64(%[e]), %%xmm4\n\t" "movdqa 80(%[e]), %%xmm5\n\t"
        "movdqa 96(%[e]), %%xmm6\n\t" "movdqa 112(%[e]), %%xmm7\n\t" "movdqa 128(%[e]), %%xmm8\n\t"
        "movdqa 144(%[e]), %%xmm9\n\t" "movdqa 160(%[e]), %%xmm10\n\t" "movdqa 176(%[e]), %%xmm11\n\t"
        "movdqa 192(%[e]), %%xmm12\n\t"
        "movdqa (%[par]), %%xmm15\n\t" "pxor %%xmm14, %%xmm14\n\t"
        "1:\n\t"
        "pxor %%xmm0, %%xmm15\n\t"
        "pxor %%xmm1, %%xmm0\n\t" "pxor 0(%[p]), %%xmm0\n\t"
        "pxor %%xmm2, %%xmm1\n\t" "pxor 16(%[p]), %%xmm1\n\t" "pxor %%xmm1, %%xmm14\n\t"
        "pxor %%xmm3, %%xmm2\n\t" "pxor 32(%[p]), %%xmm2\n\t" "pxor %%xmm2, %%xmm15\n\t"
        "pxor %%xmm4, %%xmm3\n\t" "pxor 48(%[p]), %%xmm3\n\t" "pxor %%xmm3, %%xmm14\n\t"
        "pxor %%xmm5, %%xmm4\n\t" "pxor 64(%[p]), %%xmm4\n\t" "pxor %%xmm4, %%xmm15\n\t"
        "pxor %%xmm6, %%xmm5\n\t" "pxor 80(%[p]), %%xmm5\n\t" "pxor %%xmm5, %%xmm14\n\t"
        "pxor %%xmm7, %%xmm6\n\t" "pxor 96(%[p]), %%xmm6\n\t" "pxor %%xmm6, %%xmm15\n\t"
        "pxor %%xmm8, %%xmm7\n\t" "pxor 112(%[p]), %%xmm7\n\t" "pxor %%xmm7, %%xmm14\n\t"
        "pxor %%xmm9, %%xmm8\n\t" "pxor 128(%[p]), %%xmm8\n\t" "pxor %%xmm8, %%xmm15\n\t"
        "pxor %%xmm10, %%xmm9\n\t" "pxor 144(%[p]), %%xmm9\n\t" "pxor %%xmm9, %%xmm14\n\t"
        "pxor %%xmm11, %%xmm10\n\t" "pxor 160(%[p]), %%xmm10\n\t" "pxor %%xmm10, %%xmm15\n\t"
        "pxor %%xmm12, %%xmm11\n\t" "pxor 176(%[p]), %%xmm11\n\t" "pxor %%xmm11, %%xmm14\n\t"
        "pxor 208(%[e]), %%xmm12\n\t" "pxor 192(%[p]), %%xmm12\n\t" "pxor %%xmm12, %%xmm15\n\t"
        "movdqa 208(%[e]), %%xmm13\n\t" "pxor 224(%[e]), %%xmm13\n\t" "pxor 208(%[p]), %%xmm13\n\t"
        "movdqa %%xmm13, 208(%[e])\n\t" "pxor %%xmm13, %%xmm14\n\t"
        "movdqa 224(%[e]), %%xmm13\n\t" "pxor %%xmm0, %%xmm13\n\t" "pxor 224(%[p]), %%xmm13\n\t"
        "movdqa %%xmm13, 224(%[e])\n\t" "pxor %%xmm13, %%xmm15\n\t"
        "add $240, %[p]\n\t"
        "dec %[n]\n\t"
        "jnz 1b\n\t"
        "movdqa %%xmm0, 0(%[e])\n\t" "movdqa %%xmm1, 16(%[e])\n\t" "movdqa %%xmm2, 32(%[e])\n\t"
        "movdqa %%xmm3, 48(%[e])\n\t" "movdqa %%xmm4, 64(%[e])\n\t" "movdqa %%xmm5, 80(%[e])\n\t"
        "movdqa %%xmm6, 96(%[e])\n\t" "movdqa %%xmm7, 112(%[e])\n\t" "movdqa %%xmm8, 128(%[e])\n\t"
        "movdqa %%xmm9, 144(%[e])\n\t" "movdqa %%xmm10, 160(%[e])\n\t" "movdqa %%xmm11, 176(%[e])\n\t"
        "movdqa %%xmm12, 192(%[e])\n\t"
        "pxor %%xmm14, %%xmm15\n\t" "movdqa %%xmm15, (%[par])\n\t"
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
#endif

__attribute__((target("pclmul,sse4.1"))) std::uint32_t
fold_clmul(std::uint32_t reg, const std::uint8_t *data, std::size_t length) noexcept {
    // Below 32 bytes the tables alone are quicker.
    if (length < 32) return crc16_update_portable(reg, data, length);
    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
    // A starting register is the same as XORing it into the first two bytes.
    if (length < 64) return finish(_mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg))), k128,
                                   data + 16, length - 16);

    const __m128i k512 = load(reinterpret_cast<const std::uint8_t *>(kFold512.data()));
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
    // The four onto the last at once, not one after the other: one
    // multiplication's latency instead of three.
    const __m128i k256 = load(reinterpret_cast<const std::uint8_t *>(kFold256.data()));
    const __m128i k384 = load(reinterpret_cast<const std::uint8_t *>(kFold384.data()));
    const __m128i x = _mm_xor_si128(_mm_xor_si128(moved(x0, k384), moved(x1, k256)),
                                    _mm_xor_si128(moved(x2, k128), x3));
    return finish(x, k128, data, length);
}

}  // namespace

#if defined(__x86_64__)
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
    // whole).  Each slot is written once, zeros only in front of the block,
    // and the block's pieces, which add up to e[1..14] (see spread_blocks),
    // are summed from the registers they pass through.
    alignas(16) __m128i e[15];
    __m128i zero = _mm_setzero_si128();
    asm("" : "+x"(zero));  // stores of a value, not a memset call
    for (std::size_t i = 0; i < 15 - head; ++i) e[i] = zero;
    // A starting register is the same as XORing it into the first two bytes.
    const __m128i start = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i *at = e + (15 - head);
    __m128i parity = _mm_shuffle_epi8(start, load(kShiftUp + lead));
    at[0] = parity;
    data += lead;
    for (std::size_t i = 1; i < head; ++i, data += 16) {
        __m128i piece = _mm_load_si128(reinterpret_cast<const __m128i *>(data));
        asm("" : "+x"(piece));  // nor a memcpy call
        at[i] = piece;
        parity = _mm_xor_si128(parity, piece);
    }
    e[14] = _mm_xor_si128(e[14], e[0]);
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
    return finish_spread(x, k128, parity, data, rest);
}
#endif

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

#else

std::uint32_t crc16_update_clmul(std::uint32_t reg, const std::uint8_t *data,
                                 std::size_t length) noexcept {
    return crc16_update_portable(reg, data, length);
}

#endif

}  // namespace zorvek::core
