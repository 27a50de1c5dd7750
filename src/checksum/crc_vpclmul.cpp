// SPDX-License-Identifier: MIT
// CRC-16/ARC by carry-less multiplication on 32-byte vectors (VPCLMULQDQ,
// AVX2); the method, its constants and the helpers shared with the
// PCLMULQDQ form are in crc_fold.h.
//
// Below 256 bytes the PCLMULQDQ form (crc_clmul.cpp).  From 1024 bytes the
// recurrence on 32-byte pieces (crc16_spread_vpclmul), on i686 with most of
// the state in memory; on x86-64 between 512 and 1024 bytes the PCLMULQDQ
// form's recurrence on 16-byte pieces.  Otherwise four 32-byte accumulators
// fold 128 bytes a step (crc16_update_vpclmul).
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

#if !defined(__x86_64__)
constexpr auto kFold768 = fold_constants(768);  // i686 only
#endif

__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i load256(const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

constexpr std::size_t kSpread256From = 1024;

// The recurrence on 32-byte pieces (x^3840 = x^256 + 1 modulo Q): the same
// blocks as spread_blocks (crc_clmul.cpp), fifteen pieces being 480 bytes at
// 32-byte aligned addresses, in ymm0..ymm15 on x86-64; i686 keeps most of
// the state in memory and takes two blocks a step (e needs a sixteenth
// slot there).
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
    // Two blocks a step while there are two: piece i of the second is
    // m'[i] + m[i] + m[i + 1] + e[i] + e[i + 2] (the block between adds e[i + 1]
    // twice), with the first block's new e[0] (in e[15]) for the last two.
    // Each old piece is loaded once and passes through three registers, so
    // the step loads and stores half the state a block that the one-block
    // step below does; the parity sums the message pieces straight, in
    // ymm6 for the first block and ymm7 for the second.
    if (std::size_t pairs = blocks / 2; pairs != 0) {
        asm volatile(
            "vmovdqa (%[par]), %%ymm6\n\t" "vpxor %%xmm7, %%xmm7, %%xmm7\n\t"
            "1:\n\t" "vmovdqa 0(%[e]), %%ymm0\n\t"
            "vmovdqa 32(%[e]), %%ymm1\n\t" "vmovdqa 0(%[p]), %%ymm3\n\t"
            "vpxor %%ymm1, %%ymm0, %%ymm5\n\t" "vpxor %%ymm3, %%ymm5, %%ymm5\n\t"
            "vmovdqa %%ymm5, 480(%[e])\n\t" "vmovdqa 64(%[e]), %%ymm2\n\t"
            "vmovdqu 32(%[p]), %%ymm4\n\t" "vpxor %%ymm2, %%ymm0, %%ymm0\n\t"
            "vpxor %%ymm3, %%ymm0, %%ymm0\n\t" "vpxor %%ymm3, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm4, %%ymm0, %%ymm0\n\t" "vmovdqu 480(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm0, %%ymm0\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm0, 0(%[e])\n\t" "vmovdqa 96(%[e]), %%ymm0\n\t"
            "vmovdqu 64(%[p]), %%ymm3\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
            "vpxor %%ymm4, %%ymm1, %%ymm1\n\t" "vpxor %%ymm4, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm3, %%ymm1, %%ymm1\n\t" "vmovdqu 512(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm1, %%ymm1\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm1, 32(%[e])\n\t" "vmovdqa 128(%[e]), %%ymm1\n\t"
            "vmovdqu 96(%[p]), %%ymm4\n\t" "vpxor %%ymm1, %%ymm2, %%ymm2\n\t"
            "vpxor %%ymm3, %%ymm2, %%ymm2\n\t" "vpxor %%ymm3, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm4, %%ymm2, %%ymm2\n\t" "vmovdqu 544(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm2, %%ymm2\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm2, 64(%[e])\n\t" "vmovdqa 160(%[e]), %%ymm2\n\t"
            "vmovdqu 128(%[p]), %%ymm3\n\t" "vpxor %%ymm2, %%ymm0, %%ymm0\n\t"
            "vpxor %%ymm4, %%ymm0, %%ymm0\n\t" "vpxor %%ymm4, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm3, %%ymm0, %%ymm0\n\t" "vmovdqu 576(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm0, %%ymm0\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm0, 96(%[e])\n\t" "vmovdqa 192(%[e]), %%ymm0\n\t"
            "vmovdqu 160(%[p]), %%ymm4\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
            "vpxor %%ymm3, %%ymm1, %%ymm1\n\t" "vpxor %%ymm3, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm4, %%ymm1, %%ymm1\n\t" "vmovdqu 608(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm1, %%ymm1\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm1, 128(%[e])\n\t" "vmovdqa 224(%[e]), %%ymm1\n\t"
            "vmovdqu 192(%[p]), %%ymm3\n\t" "vpxor %%ymm1, %%ymm2, %%ymm2\n\t"
            "vpxor %%ymm4, %%ymm2, %%ymm2\n\t" "vpxor %%ymm4, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm3, %%ymm2, %%ymm2\n\t" "vmovdqu 640(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm2, %%ymm2\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm2, 160(%[e])\n\t" "vmovdqa 256(%[e]), %%ymm2\n\t"
            "vmovdqu 224(%[p]), %%ymm4\n\t" "vpxor %%ymm2, %%ymm0, %%ymm0\n\t"
            "vpxor %%ymm3, %%ymm0, %%ymm0\n\t" "vpxor %%ymm3, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm4, %%ymm0, %%ymm0\n\t" "vmovdqu 672(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm0, %%ymm0\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm0, 192(%[e])\n\t" "vmovdqa 288(%[e]), %%ymm0\n\t"
            "vmovdqu 256(%[p]), %%ymm3\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
            "vpxor %%ymm4, %%ymm1, %%ymm1\n\t" "vpxor %%ymm4, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm3, %%ymm1, %%ymm1\n\t" "vmovdqu 704(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm1, %%ymm1\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm1, 224(%[e])\n\t" "vmovdqa 320(%[e]), %%ymm1\n\t"
            "vmovdqu 288(%[p]), %%ymm4\n\t" "vpxor %%ymm1, %%ymm2, %%ymm2\n\t"
            "vpxor %%ymm3, %%ymm2, %%ymm2\n\t" "vpxor %%ymm3, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm4, %%ymm2, %%ymm2\n\t" "vmovdqu 736(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm2, %%ymm2\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm2, 256(%[e])\n\t" "vmovdqa 352(%[e]), %%ymm2\n\t"
            "vmovdqu 320(%[p]), %%ymm3\n\t" "vpxor %%ymm2, %%ymm0, %%ymm0\n\t"
            "vpxor %%ymm4, %%ymm0, %%ymm0\n\t" "vpxor %%ymm4, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm3, %%ymm0, %%ymm0\n\t" "vmovdqu 768(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm0, %%ymm0\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm0, 288(%[e])\n\t" "vmovdqa 384(%[e]), %%ymm0\n\t"
            "vmovdqu 352(%[p]), %%ymm4\n\t" "vpxor %%ymm0, %%ymm1, %%ymm1\n\t"
            "vpxor %%ymm3, %%ymm1, %%ymm1\n\t" "vpxor %%ymm3, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm4, %%ymm1, %%ymm1\n\t" "vmovdqu 800(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm1, %%ymm1\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm1, 320(%[e])\n\t" "vmovdqa 416(%[e]), %%ymm1\n\t"
            "vmovdqu 384(%[p]), %%ymm3\n\t" "vpxor %%ymm1, %%ymm2, %%ymm2\n\t"
            "vpxor %%ymm4, %%ymm2, %%ymm2\n\t" "vpxor %%ymm4, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm3, %%ymm2, %%ymm2\n\t" "vmovdqu 832(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm2, %%ymm2\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm2, 352(%[e])\n\t" "vmovdqa 448(%[e]), %%ymm2\n\t"
            "vmovdqu 416(%[p]), %%ymm4\n\t" "vpxor %%ymm2, %%ymm0, %%ymm0\n\t"
            "vpxor %%ymm3, %%ymm0, %%ymm0\n\t" "vpxor %%ymm3, %%ymm6, %%ymm6\n\t"
            "vpxor %%ymm4, %%ymm0, %%ymm0\n\t" "vmovdqu 864(%[p]), %%ymm5\n\t"
            "vpxor %%ymm5, %%ymm0, %%ymm0\n\t" "vpxor %%ymm5, %%ymm7, %%ymm7\n\t"
            "vmovdqa %%ymm0, 384(%[e])\n\t" "vmovdqu 448(%[p]), %%ymm3\n\t"
            "vpxor 480(%[e]), %%ymm1, %%ymm1\n\t" "vpxor %%ymm4, %%ymm1, %%ymm1\n\t"
            "vpxor %%ymm4, %%ymm6, %%ymm6\n\t" "vpxor %%ymm3, %%ymm1, %%ymm1\n\t"
            "vmovdqu 896(%[p]), %%ymm5\n\t" "vpxor %%ymm5, %%ymm1, %%ymm1\n\t"
            "vpxor %%ymm5, %%ymm7, %%ymm7\n\t" "vmovdqa %%ymm1, 416(%[e])\n\t"
            "vpxor 480(%[e]), %%ymm2, %%ymm2\n\t" "vpxor %%ymm3, %%ymm2, %%ymm2\n\t"
            "vpxor %%ymm3, %%ymm6, %%ymm6\n\t" "vpxor 0(%[e]), %%ymm2, %%ymm2\n\t"
            "vmovdqu 928(%[p]), %%ymm5\n\t" "vpxor %%ymm5, %%ymm2, %%ymm2\n\t"
            "vpxor %%ymm5, %%ymm7, %%ymm7\n\t" "vmovdqa %%ymm2, 448(%[e])\n\t"
            "add $960, %[p]\n\t" "dec %[n]\n\t"
            "jnz 1b\n\t"
            "vpxor %%ymm7, %%ymm6, %%ymm6\n\t" "vmovdqa %%ymm6, (%[par])\n\t"
            : [p] "+r"(p), [n] "+r"(pairs)
            : [e] "r"(e), [par] "r"(&parity)
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory");
        if ((blocks & 1) == 0) return;
        blocks = 1;
    }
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
moved256(__m256i acc, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(acc, k, 0x00), _mm256_clmulepi64_epi128(acc, k, 0x11));
}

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

// v moved up by s bytes (0 to 31), zeros coming in: the first piece of a
// message that starts s bytes past the 32-byte grid.  In registers (kTail's
// masks on each 128-bit lane, the low lane carried into the high one), not
// through memory, where the load after two stores waits for both.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i
lane_mask(std::size_t at) {
    return _mm256_broadcastsi128_si256(load(kTail + at));
}

__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i
first_piece(__m256i v, std::size_t s) {
    const __m256i low_up = _mm256_permute2x128_si256(v, v, 0x08);  // (zero, low lane)
    if (s >= 16) return _mm256_shuffle_epi8(low_up, lane_mask(32 - s));
    return _mm256_or_si256(_mm256_shuffle_epi8(v, lane_mask(16 - s)), _mm256_shuffle_epi8(low_up, lane_mask(32 - s)));
}

// As crc16_spread_clmul, with 32-byte pieces on the 32-byte grid.  At least
// 512 bytes.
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

    // The first block from a state of zeros (as crc16_spread_clmul): its
    // pieces at the end of e, zeros in front, and their sum the parity.
    // Each slot is written once and the sum taken from the registers the
    // pieces pass through: the stores are what this costs.
    alignas(32) __m256i e[16];  // e[15]: room for spread_blocks256 on i686
    __m256i zero = _mm256_setzero_si256();
    asm("" : "+x"(zero));
    for (std::size_t i = 0; i < 15 - head; ++i) e[i] = zero;
    __m256i *at = e + (15 - head);
    __m256i parity = first_piece(
        _mm256_xor_si256(load256(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg)))),
        32 - lead);
    at[0] = parity;
    data += lead;
    for (std::size_t i = 1; i < head; ++i, data += 32) {
        __m256i piece = _mm256_load_si256(reinterpret_cast<const __m256i *>(data));
        asm("" : "+x"(piece));
        at[i] = piece;
        parity = _mm256_xor_si256(parity, piece);
    }
    e[14] = _mm256_xor_si256(e[14], e[0]);
    if (const std::size_t blocks = (pieces - head) / 15; blocks != 0) {
        spread_blocks256(e, parity, data, blocks);
        data += blocks * 15 * 32;
    }
    e[14] = _mm256_xor_si256(e[14], e[0]);

    // 480 bytes left, thirty 16-byte pieces: the recurrence of the
    // PCLMULQDQ form on them (as reduce240 does on 8-byte pieces, here on
    // the halves of e) leaves the last fifteen, the high half of e[7] and
    // e[8..14], without a multiplication.
    const __m256i none = _mm256_setzero_si256();
    for (int i = 7; i < 15; ++i)
        e[i] = _mm256_xor_si256(_mm256_xor_si256(e[i], e[i - 7]),
                                _mm256_permute2x128_si256(i == 7 ? none : e[i - 8], e[i - 7], 0x21));
    e[14] = _mm256_xor_si256(e[14], _mm256_blend_epi32(none, e[7], 0xF0));
    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
#if defined(__x86_64__)
    __m128i r[15];
    r[0] = _mm256_extracti128_si256(e[7], 1);
    for (int i = 8; i < 15; ++i) {
        r[2 * i - 15] = _mm256_castsi256_si128(e[i]);
        r[2 * i - 14] = _mm256_extracti128_si256(e[i], 1);
    }
    const __m128i x = reduce240(r);
#else
    // With eight registers the pieces of reduce240 would live on the stack;
    // fewer multiplications on 32-byte vectors are faster there.  The eight
    // vectors from e[7] (zeros in its low half) fold 128 bytes on, then the
    // four left move onto the last at once, and its two halves together.
    e[7] = _mm256_blend_epi32(none, e[7], 0xF0);
    const __m256i k1024 = broadcast_constants(kFold1024);
    for (int i = 7; i < 11; ++i) e[i + 4] = fold256(e[i], k1024, e[i + 4]);
    const __m256i y = _mm256_xor_si256(
        _mm256_xor_si256(moved256(e[11], broadcast_constants(kFold768)), moved256(e[12], broadcast_constants(kFold512))),
        _mm256_xor_si256(moved256(e[13], broadcast_constants(kFold256)), e[14]));
    const __m128i x = fold(_mm256_castsi256_si128(y), k128, _mm256_extracti128_si256(y, 1));
#endif

    const __m128i p128 = _mm_xor_si128(_mm256_castsi256_si128(parity), _mm256_extracti128_si256(parity, 1));
    return finish_spread(x, k128, p128, data, rest);
}

}  // namespace

// Below 512 bytes the 16-byte form, which measured quicker there on x86-64
// and i686.  Above, the recurrence: three XORs a piece beat two
// multiplications a 32-byte piece where measured, and between 512 and 1024
// bytes the 16-byte recurrence is faster than either on x86-64.  On i686,
// which has no 16-byte recurrence, 512 to 1023 bytes are folded on two
// 16-byte pieces per vector: four 32-byte accumulators take 128 bytes a
// step, then are folded into one at once.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) std::uint32_t
crc16_update_vpclmul(std::uint32_t reg, const std::uint8_t *data,
                     std::size_t length) noexcept {
    if (length < 512) return crc16_update_clmul(reg, data, length);
    if (length >= kSpread256From) return crc16_spread_vpclmul(reg, data, length);
#if defined(__x86_64__)
    return crc16_spread_clmul(reg, data, length);
#else
    const __m128i k128 = load(reinterpret_cast<const std::uint8_t *>(kFold128.data()));
    const __m256i k1024 = _mm256_broadcastsi128_si256(load(reinterpret_cast<const std::uint8_t *>(kFold1024.data())));
    __m256i y[4];
    for (int i = 0; i < 4; ++i) {
        // Loaded straight into registers: GCC otherwise copies the 128 bytes
        // to the stack in 16-byte moves and reads them back as 32-byte ones,
        // which cannot be forwarded from the stores.
        y[i] = load256(data + 32 * i);
        asm("" : "+x"(y[i]));
    }
    y[0] = _mm256_xor_si256(y[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
    data += 128;
    length -= 128;
    for (; length >= 128; data += 128, length -= 128)
        for (int i = 0; i < 4; ++i) {
            const __m256i lo = _mm256_clmulepi64_epi128(y[i], k1024, 0x00);
            const __m256i hi = _mm256_clmulepi64_epi128(y[i], k1024, 0x11);
            y[i] = _mm256_xor_si256(_mm256_xor_si256(lo, hi), load256(data + 32 * i));
        }
    // y[0..2] onto y[3] at once (each lane moves as far as its partner in
    // y[3]), then y[3]'s low lane onto its high one.
    const __m256i y3 = _mm256_xor_si256(
        _mm256_xor_si256(moved256(y[0], broadcast_constants(kFold768)), moved256(y[1], broadcast_constants(kFold512))),
        _mm256_xor_si256(moved256(y[2], broadcast_constants(kFold256)), y[3]));
    const __m128i x = fold(_mm256_castsi256_si128(y3), k128, _mm256_extracti128_si256(y3, 1));
    return finish(x, k128, data, length);
#endif
}

#else

std::uint32_t crc16_update_vpclmul(std::uint32_t reg, const std::uint8_t *data,
                                   std::size_t length) noexcept {
    return crc16_update_portable(reg, data, length);
}

#endif

}  // namespace zorvek::core
