// SPDX-License-Identifier: MIT
// The unpacker's kernel, compiled once per form like the packer's (see
// packer_body.h): the including file defines ZV_UNPACK_ENTRY and
// ZV_PACK_ENTRY_ATTRS, and for the SSE2 form ZV_PACK_SSE2 and ZV_PACK_TARGET.
#include "core.h"
#include "pack/exact.h"

namespace zorvek::core {

namespace {

// Unpacks the chunks from source offset s and target offset t on until the
// control byte reaches `packed_length`, each written exactly.  Returns the
// target offset reached.
ZV_PACK_TARGET inline std::size_t unpack_exact(std::uint8_t *target, const std::uint8_t *source,
                                               std::size_t packed_length, std::size_t s, std::size_t t) {
    while (s < packed_length) {
        const std::uint8_t c = source[s];
        const std::size_t n = c & 0x7Fu;
        if (c & 0x80u) {
            exact::fill_exact(target + t, source[s + 1], n);
            s += 2;
        } else {
            exact::copy_exact(target + t, source + s + 1, n);
            s += 1 + n;
        }
        t += n;
    }
    return t;
}

}  // namespace

ZV_PACK_ENTRY_ATTRS std::size_t ZV_UNPACK_ENTRY(std::uint8_t *target, const std::uint8_t *source,
                                                std::size_t packed_length) noexcept {
#if ZV_PACK_SSE2 && !defined(__i386__)
    // A chunk of up to 32 bytes is written as two whole vectors wherever the
    // chunks parsed ahead show that the target goes on for 32 bytes past the
    // chunk's start, and the source for 32 bytes past its control byte.
    // Bytes written past a chunk's end belong to the chunks after it, which
    // overwrite them.  Longer chunks, and those near the end, are written
    // exactly.  The parse ahead (the chunks before source offset `seen`
    // write [0, reach)) stays kAhead chunks before the chunk being written,
    // one step per chunk, so that both chains run side by side.
    constexpr std::size_t kWide = 32;
    constexpr unsigned kAhead = 8;
    std::size_t s = 0, t = 0, seen = 0, reach = 0;
#define ZV_STEP_AHEAD()                                              \
    do {                                                             \
        if (seen < packed_length) {                                  \
            const std::size_t ahead = source[seen];                  \
            reach += ahead & 0x7Fu;                                  \
            seen += ahead & 0x80u ? 2 : 1 + (ahead & 0x7Fu);         \
        }                                                            \
    } while (0)
    for (unsigned k = 0; k < kAhead; ++k) ZV_STEP_AHEAD();
    while (s < packed_length) {
        ZV_STEP_AHEAD();
        const std::uint8_t c = source[s];
        const std::size_t n = c & 0x7Fu;
        const bool wide = n <= kWide && reach - t >= kWide && packed_length - s > kWide;
        if (c & 0x80u) {
            if (wide) {
                const __m128i v = _mm_set1_epi8(static_cast<char>(source[s + 1]));
                exact::store128(target + t, v);
                exact::store128(target + t + 16, v);
            } else {
                exact::fill_exact(target + t, source[s + 1], n);
            }
            s += 2;
        } else {
            if (wide) {
                const __m128i a = exact::load128(source + s + 1), b = exact::load128(source + s + 17);
                exact::store128(target + t, a);
                exact::store128(target + t + 16, b);
            } else {
                exact::copy_exact(target + t, source + s + 1, n);
            }
            s += 1 + n;
        }
        t += n;
    }
#undef ZV_STEP_AHEAD
    return t;
#else
    // 32-bit x86 has too few registers to keep both chains and the offsets
    // at hand (measured: a fifth slower there), so it writes each chunk
    // exactly.
    return unpack_exact(target, source, packed_length, 0, 0);
#endif
}

}  // namespace zorvek::core
