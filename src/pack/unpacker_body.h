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

using exact::unpack_exact;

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
#define ZV_STORE(at, v) exact::store128(d + (at), v)
#define ZV_LOAD(at) exact::load128(from + (at))
    if (run) {
        const __m128i v = _mm_set1_epi8(static_cast<char>(from[0]));
        ZV_STORE(0, v);
        ZV_STORE(16, v);
        if (n > 32) {
            ZV_STORE(32, v);
            ZV_STORE(48, v);
            ZV_STORE(64, v);
            ZV_STORE(80, v);
            ZV_STORE(96, v);
            ZV_STORE(112, v);
        }
        return;
    }
    // All loads of a piece come before its stores, so that no load waits on
    // a store that only seems to overlap it.
    const __m128i a = ZV_LOAD(0), b = ZV_LOAD(16);
    if (n <= 32) {
        ZV_STORE(0, a);
        ZV_STORE(16, b);
    } else if (n <= 64) {
        const __m128i c = ZV_LOAD(32), e = ZV_LOAD(48);
        ZV_STORE(0, a);
        ZV_STORE(16, b);
        ZV_STORE(32, c);
        ZV_STORE(48, e);
    } else {
        const __m128i c = ZV_LOAD(32), e = ZV_LOAD(48), f = ZV_LOAD(64), g = ZV_LOAD(80), h = ZV_LOAD(96),
                      i = ZV_LOAD(112);
        ZV_STORE(0, a);
        ZV_STORE(16, b);
        ZV_STORE(32, c);
        ZV_STORE(48, e);
        ZV_STORE(64, f);
        ZV_STORE(80, g);
        ZV_STORE(96, h);
        ZV_STORE(112, i);
    }
#undef ZV_STORE
#undef ZV_LOAD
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
    constexpr std::size_t kWindow = 2048, kLongWindow = 8192, kMargin = 192, kTail = 160;
    // The first stretch is short, so that a short stream learns its kind of
    // chunks without counting through most of itself.
    std::size_t window = 512;
    // Where chunks are this long on average (source bytes), as in random
    // data, counting costs more than it saves: chunks of 32 bytes and more
    // are then written exactly, shorter ones as whole vectors where the next
    // chunk alone covers the bytes past their end, exactly elsewhere.  The
    // next chunk's control byte is the load the walk makes anyway; stretches
    // of these stop kTail before packed_length, so that it lies before it.
    constexpr std::size_t kLongChunk = 48;
    std::size_t s = 0, t = 0;
    bool long_chunks = false;
    // (s may end up past packed_length after the last chunk.)
    while (s + 2 * kMargin <= packed_length) {
        const std::size_t first = s;
        std::size_t chunks = 0;
        // A pointer to the bytes of the chunk whose control byte is at[-1]:
        // the next control byte is at[c] after a literal, at[1] after a run.
        const std::uint8_t *at = source + s + 1;
        std::uint8_t *d = target + t;
        std::size_t c = at[-1];
        if (long_chunks) {
            const std::uint8_t *const stop = source + std::min(s + kLongWindow, packed_length - kTail) + 1;
            while (at < stop) {
                const std::size_t n = c & 0x7Fu;
                std::size_t next;
                if (c & 0x80u) {
                    next = at[1];
                    if (n < 32 && n + (next & 0x7Fu) >= 32) {
                        const __m128i v = _mm_set1_epi8(static_cast<char>(at[0]));
                        exact::store128(d, v);
                        exact::store128(d + 16, v);
                    } else {
                        exact::fill_exact(d, at[0], n);
                    }
                    at += 2;
                } else {
                    next = at[c];
                    if (n < 32 && n + (next & 0x7Fu) >= 32) {
                        const __m128i x = exact::load128(at), y = exact::load128(at + 16);
                        exact::store128(d, x);
                        exact::store128(d + 16, y);
                    } else {
                        exact::copy_exact(d, at, n);
                    }
                    at += 1 + c;
                }
                d += n;
                c = next;
                ++chunks;
            }
        } else {
            const std::size_t end = s + (std::min(packed_length - s, window) & ~std::size_t{15});
            const std::size_t empty2 = 2 * count_empty_controls(source + s, end - s);
            if (empty2 + kMargin >= end - s) {
                // The whole stretch: counting it again for less would make
                // a stream of empty chunks cost a count per few chunks.
                unpack_exact(target, source, end, s, t);
                long_chunks = false;
                window = kWindow;
                continue;
            }
            const std::uint8_t *const stop = source + (end - kMargin - empty2) + 1;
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
                ++chunks;
            }
        }
        s = static_cast<std::size_t>(at - 1 - source);
        t = static_cast<std::size_t>(d - target);
        long_chunks = s - first >= kLongChunk * chunks;
        window = kWindow;
    }
#else
    std::size_t s = 0, t = 0;
#endif
    unpack_exact(target, source, packed_length, s, t);
    return t;
}

}  // namespace zorvek::core
