// SPDX-License-Identifier: MIT
// The unpacker with 256-bit vectors (AVX2).
//
// Two walks over the chunks run side by side in one loop: one parses kAhead
// chunks ahead and adds up how far their output reaches, the other writes.
// Every chunk is first written as one whole vector of 32 bytes wherever the
// chunks parsed ahead show that the target goes on that far; the bytes past
// a chunk's end belong to the chunks after it, which overwrite them.
// Longer chunks go on with three more vectors, up to 128 bytes.  Where most
// literals are long (text), every literal is written as 128 bytes without a
// branch on its length; where few are (real files), only the long ones
// are.  Which of the two is chosen again every 64 chunks, from how many of
// the last 64 literals were longer than 32.  The last chunks (all of a
// stream too short for the loop) are parsed to the end first, so that the
// whole output and input are known, and written the same way wherever both
// go on far enough, exactly elsewhere.  Everything here, the exact copies
// included, is compiled for AVX2: mixing SSE encodings with 256-bit code
// costs dearly.  The selector takes this form on x86-64 only (dispatch.h).
// Built with ZORVEK_PACK_WORDS (the tests of the word form) it is the
// portable form.
#include "core.h"
#include "x86/cpu.h"

#include <cstddef>
#include <cstdint>

#if ZV_X86 && !defined(ZORVEK_PACK_WORDS)

#define ZV_PACK_SSE2 1
#define ZV_PACK_TARGET __attribute__((target("avx2")))
#include "pack/exact.h"

#include <immintrin.h>

namespace zorvek::core {
namespace {

#define ZV_AVX2 __attribute__((target("avx2"), always_inline)) inline

ZV_AVX2 __m256i load256(const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
ZV_AVX2 void store256(std::uint8_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// Writes chunk `control` (its bytes or value at `from`) exactly.  From 32
// bytes on, four vectors at offsets that cover [0, n) for any n up to 128,
// picked without branches; shorter ones as exact.h does.
ZV_AVX2 void write_exact(std::uint8_t *d, std::uint8_t control, const std::uint8_t *from, std::size_t n) {
    if (n >= 32) {
        const std::size_t last = n - 32;
        const std::size_t second = last < 32 ? last : 32, third = last < 64 ? last : 64;
        if (control & 0x80u) {
            const __m256i v = _mm256_set1_epi8(static_cast<char>(from[0]));
            store256(d, v);
            store256(d + second, v);
            store256(d + third, v);
            store256(d + last, v);
        } else {
            const __m256i a = load256(from), b = load256(from + second), c = load256(from + third),
                          e = load256(from + last);
            store256(d, a);
            store256(d + second, b);
            store256(d + third, c);
            store256(d + last, e);
        }
    } else if (control & 0x80u) {
        exact::fill_exact(d, from[0], n);
    } else {
        exact::copy_exact(d, from, n);
    }
}

// Writes the chunk at source offset s to target offset t and steps past it.
// `reach` is how far the target is known to go, `input_end` how far the
// packed input does (unused with kInputAhead: the caller has made sure of
// 129 bytes past s).  `long_literals` counts the literals longer than 32.
// With kWideLiterals every literal is written as 128 bytes wherever the
// target allows.
template <bool kWideLiterals, bool kInputAhead>
ZV_AVX2 void write_chunk(std::uint8_t *target, const std::uint8_t *source, std::size_t &s,
                         std::size_t &t, std::size_t reach, std::size_t input_end, unsigned &long_literals) {
    const std::uint8_t c = source[s];
    const std::size_t n = c & 0x7Fu;
    std::uint8_t *d = target + t;
    const std::uint8_t *from = source + s + 1;
    const std::size_t room = reach - t;
    const std::size_t input = kInputAhead ? 129 : input_end - s;
    t += n;
    if (__builtin_expect(room < 32 || input <= 32, 0)) {
        write_exact(d, c, from, n);
        s += c & 0x80u ? 2 : 1 + n;
        return;
    }
    if (c & 0x80u) {
        const __m256i v = _mm256_set1_epi8(static_cast<char>(from[0]));
        store256(d, v);
        if (n > 32) {
            if (room >= 128) {
                store256(d + 32, v);
                store256(d + 64, v);
                store256(d + 96, v);
            } else {
                write_exact(d, c, from, n);
            }
        }
        s += 2;
        return;
    }
    store256(d, load256(from));
    long_literals += n > 32;
    const bool whole = room >= 128 && input > 128;
    if (kWideLiterals ? whole : n > 32) {
        if (!kWideLiterals && !whole) {
            write_exact(d, c, from, n);
        } else {
            store256(d + 32, load256(from + 32));
            store256(d + 64, load256(from + 64));
            store256(d + 96, load256(from + 96));
        }
    } else if (kWideLiterals && n > 32) {
        write_exact(d, c, from, n);
    }
    s += 1 + n;
}

#undef ZV_AVX2

}  // namespace

__attribute__((target("avx2"))) std::size_t
unpack_unchecked_avx2(std::uint8_t *target, const std::uint8_t *source, std::size_t packed_length) noexcept {
    // The loop needs 129 bytes of input past the chunk it writes, and the
    // parse ahead a whole chunk (128 bytes at most) before packed_length.
    constexpr std::size_t kTail = 160;
    constexpr unsigned kAhead = 16;
    std::size_t s = 0, t = 0;
    // The chunks before `seen` are parsed and write [0, reach).
    std::size_t seen = 0, reach = 0;
    auto step_ahead = [&] {
        const std::size_t c = source[seen];
        reach += c & 0x7Fu;
        seen += c & 0x80u ? 2 : 1 + (c & 0x7Fu);
    };
    if (packed_length > kTail) {
        for (unsigned k = 0; k < kAhead && seen < packed_length; ++k) step_ahead();
        // While `seen` lies before `stop`, the next chunk ahead starts
        // before packed_length, and the chunk being written (before `seen`)
        // has 129 bytes of input after its control byte.
        const std::size_t stop = packed_length - kTail;
        bool wide_literals = false;
        while (seen < stop) {
            unsigned long_literals = 0;
            if (wide_literals) {
                for (unsigned k = 0; k < 64 && seen < stop; ++k) {
                    step_ahead();
                    write_chunk<true, true>(target, source, s, t, reach, 0, long_literals);
                }
            } else {
                for (unsigned k = 0; k < 64 && seen < stop; ++k) {
                    step_ahead();
                    write_chunk<false, true>(target, source, s, t, reach, 0, long_literals);
                }
            }
            wide_literals = long_literals >= 8;
        }
    }
    // The last chunks (all of a short stream): parsed to the end first, so
    // that the whole output [0, reach) and the whole input [0, seen) are
    // known; vectors wherever both go on far enough.
    while (seen < packed_length) step_ahead();
    unsigned unused = 0;
    while (s < packed_length) write_chunk<false, false>(target, source, s, t, reach, seen, unused);
    return t;
}

}  // namespace zorvek::core

#else

namespace zorvek::core {

std::size_t unpack_unchecked_avx2(std::uint8_t *target, const std::uint8_t *source,
                                  std::size_t packed_length) noexcept {
    return unpack_unchecked_portable(target, source, packed_length);
}

}  // namespace zorvek::core

#endif
