// SPDX-License-Identifier: MIT
// The unpacker's kernel, compiled once per form like the packer's (see
// packer_body.h): the including file defines ZV_UNPACK_ENTRY and
// ZV_PACK_ENTRY_ATTRS, and for the SSE2 form ZV_PACK_SSE2 and ZV_PACK_TARGET.
#include "core.h"
#include "pack/exact.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zorvek::core {

namespace {

// Unpacks the chunks from source offset s and target offset t on until the
// control byte reaches `stop`, each written exactly, and steps s and t past
// them.
ZV_PACK_TARGET inline void unpack_exact(std::uint8_t *target, const std::uint8_t *source, std::size_t stop,
                                        std::size_t &s, std::size_t &t) {
    while (s < stop) {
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
}

#if ZV_PACK_SSE2
// How many of the `length` bytes at p (a multiple of 16, at most 2048) are
// 0x00 or 0x80, the control bytes of empty chunks.
ZV_PACK_TARGET inline std::size_t count_empty_controls(const std::uint8_t *p, std::size_t length) {
    const __m128i low7 = _mm_set1_epi8(0x7F), zero = _mm_setzero_si128();
    __m128i total = zero;
    for (std::size_t at = 0; at < length;) {
        // Byte counters, emptied into the total before they can overflow.
        __m128i counts = zero;
        const std::size_t end = at + std::min<std::size_t>(length - at, 16 * 255);
        for (; at < end; at += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_and_si128(exact::load128(p + at), low7), zero));
        total = _mm_add_epi64(total, _mm_sad_epu8(counts, zero));
    }
    return static_cast<std::size_t>(_mm_cvtsi128_si32(total)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
}

// Writes a chunk of n bytes (a run of from[0], or the literal at `from`) as
// whole vectors: 32 bytes, or 128 for runs longer than 32, and 64 or 128 for
// literals longer than 32 (as the AVX2 form does).
ZV_PACK_TARGET inline void write_wide(std::uint8_t *d, bool run, const std::uint8_t *from, std::size_t n) {
    if (run) {
        const __m128i v = _mm_set1_epi8(static_cast<char>(from[0]));
        exact::store128(d, v);
        exact::store128(d + 16, v);
        if (n > 32)
            for (std::size_t at = 32; at < 128; at += 16) exact::store128(d + at, v);
        return;
    }
    exact::store128(d, exact::load128(from));
    exact::store128(d + 16, exact::load128(from + 16));
    if (n > 32) {
        exact::store128(d + 32, exact::load128(from + 32));
        exact::store128(d + 48, exact::load128(from + 48));
        if (n > 64)
            for (std::size_t at = 64; at < 128; at += 16) exact::store128(d + at, exact::load128(from + at));
    }
}
#endif

}  // namespace

ZV_PACK_ENTRY_ATTRS std::size_t ZV_UNPACK_ENTRY(std::uint8_t *target, const std::uint8_t *source,
                                                std::size_t packed_length) noexcept {
#if ZV_PACK_SSE2
    // Every chunk but an empty one (control byte 0x00 or 0x80) unpacks to at
    // least half its packed size, so the chunks that start in a stretch of
    // the source holding z bytes 0x00 or 0x80 unpack to at least (stretch -
    // 2z) / 2 bytes however they fall, less the one running over its end.
    // One pass of vector compares over a stretch thus shows how far the
    // target goes for all the chunks in it, and those up to kMargin + 2z
    // before its end are written as whole vectors (write_wide), the bytes
    // past a chunk's end belonging to the chunks after it, which overwrite
    // them.  kMargin: a chunk takes b <= 128 source bytes and its vectors
    // reach e bytes past its end, with b + 2e <= 192 (a literal of 65, a run
    // of 33).  Stretches with too many such bytes (hostile streams), and the
    // last chunks, are written exactly.
    constexpr std::size_t kWindow = 2048, kMargin = 192;
    std::size_t s = 0, t = 0;
    while (packed_length - s >= 2 * kMargin) {
        const std::size_t end = s + (std::min(packed_length - s, kWindow) & ~std::size_t{15});
        const std::size_t empty2 = 2 * count_empty_controls(source + s, end - s);
        if (empty2 + kMargin >= end - s) {
            unpack_exact(target, source, std::min(packed_length, s + 256), s, t);
            continue;
        }
        // A pointer to the bytes of the chunk whose control byte is at[-1]:
        // the next control byte is at[c] after a literal, at[1] after a run.
        const std::uint8_t *at = source + s + 1;
        const std::uint8_t *const stop = source + (end - kMargin - empty2) + 1;
        std::uint8_t *d = target + t;
        std::size_t c = at[-1];
        while (at < stop) {
            const std::size_t n = c & 0x7Fu;
            if (c & 0x80u) {
                write_wide(d, true, at, n);
                c = at[1];
                at += 2;
            } else {
                write_wide(d, false, at, n);
                const std::size_t next = at[c];
                at += 1 + c;
                c = next;
            }
            d += n;
        }
        s = static_cast<std::size_t>(at - 1 - source);
        t = static_cast<std::size_t>(d - target);
    }
#else
    std::size_t s = 0, t = 0;
#endif
    unpack_exact(target, source, packed_length, s, t);
    return t;
}

}  // namespace zorvek::core
