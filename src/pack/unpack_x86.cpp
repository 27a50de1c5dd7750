// SPDX-License-Identifier: MIT
// The unpacker with 256-bit vectors (AVX2).
//
// A chunk is written with whole vectors wherever the target is known to go
// on that far; the bytes past a chunk's end belong to the chunks after it,
// which overwrite them.  How far the target goes is learnt without a second
// walk over the chunks, in one of two ways, chosen again for every stretch
// of the source (kWindow bytes, 512 for the first) from the size of the
// chunks of the last one:
//
// - Short chunks (real files, text): every chunk but an empty one (control
//   byte 0x00 or 0x80) unpacks to at least half its packed size.  So the
//   chunks that start between a chunk's end and a stretch's end, where the
//   stretch holds z bytes 0x00 or 0x80, unpack to at least (that distance
//   - 2z) / 2 bytes, however they fall: one pass of vector compares over the
//   stretch bounds the target for all the chunks in it, and the loop over
//   them checks nothing but where it stands in the source.  Chunks are
//   written as 32 bytes, runs longer than 32 as 128, literals longer than
//   32 as 64 or 128 (write_wide).  A stretch with too many such bytes
//   (hostile streams) is written chunk by chunk, exactly, instead.
// - Long chunks (random data), where counting costs more than it saves:
//   chunks of 32 bytes or more are written exactly, as four vectors at
//   offsets that cover them and nothing else; shorter ones as one vector
//   where the next chunk alone covers the bytes past their end, exactly
//   elsewhere.  The next chunk's control byte is the load the walk makes
//   anyway.
//
// The last chunks (all of a stream too short for the loop) are parsed to the
// end first, so that the whole output and input are known, and written the
// same way wherever both go on far enough, exactly elsewhere.  Everything
// here, the exact copies included, is compiled for AVX2: mixing SSE
// encodings with 256-bit code costs dearly.  The selector takes this form
// wherever AVX2 is present, 32-bit x86 (the DLL) included.  Built with
// ZORVEK_PACK_WORDS (the tests of the word form) it is the portable form.
#include "core.h"
#include "x86/cpu.h"

#include <algorithm>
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

// 0xFF in each byte of the 32 at p that is 0x00 or 0x80.
ZV_AVX2 __m256i empty_controls(const std::uint8_t *p) {
    return _mm256_cmpeq_epi8(_mm256_and_si256(load256(p), _mm256_set1_epi8(0x7F)), _mm256_setzero_si256());
}

// How many of the `length` bytes at p (a multiple of 32, at most 2048) are
// 0x00 or 0x80, the control bytes of empty chunks.
ZV_AVX2 std::size_t count_empty_controls(const std::uint8_t *p, std::size_t length) {
    const __m256i zero = _mm256_setzero_si256();
        __m256i total = zero;
    for (std::size_t at = 0; at < length;) {
        // Byte counters, emptied into the total before they can overflow.
        __m256i counts = zero;
        const std::size_t end = at + std::min<std::size_t>(length - at, 32 * 254);
        for (; at + 64 <= end; at += 64) counts = _mm256_sub_epi8(_mm256_sub_epi8(counts, empty_controls(p + at)), empty_controls(p + at + 32));
        for (; at < end; at += 32) counts = _mm256_sub_epi8(counts, empty_controls(p + at));
        total = _mm256_add_epi64(total, _mm256_sad_epu8(counts, zero));
    }
    const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sum)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

// Writes chunk `control` of n bytes (its bytes or value at `from`) as whole
// vectors: 32 bytes, or 128 for runs longer than 32, and 64 or 128 for
// literals longer than 32.
ZV_AVX2 void write_wide(std::uint8_t *d, std::size_t control, const std::uint8_t *from, std::size_t n) {
    if (control & 0x80u) {
        const __m256i v = _mm256_set1_epi8(static_cast<char>(from[0]));
        store256(d, v);
        if (n > 32) {
            store256(d + 32, v);
            store256(d + 64, v);
            store256(d + 96, v);
        }
    } else {
        store256(d, load256(from));
        if (n > 32) {
            store256(d + 32, load256(from + 32));
            if (n > 64) {
                store256(d + 64, load256(from + 64));
                store256(d + 96, load256(from + 96));
            }
        }
    }
}

// Writes the chunk at source offset s to target offset t, both as vectors
// wherever the target is known to go on to `reach` and the source to
// `input_end` far enough (write_wide's widest reach), and steps past it.
ZV_AVX2 void write_checked(std::uint8_t *target, const std::uint8_t *source, std::size_t &s, std::size_t &t,
                           std::size_t reach, std::size_t input_end) {
    const std::uint8_t c = source[s];
    const std::size_t n = c & 0x7Fu;
    std::uint8_t *d = target + t;
    const std::uint8_t *from = source + s + 1;
    const std::size_t room = reach - t, input = input_end - s;
    t += n;
    const std::size_t wide = n > 32 ? 128 : 32;
    if (c & 0x80u) {
        s += 2;
        if (room < wide) return exact::fill_exact(d, from[0], n);
    } else {
        s += 1 + n;
        if (room < wide || input <= wide) return write_exact(d, c, from, n);
    }
    write_wide(d, c, from, n);
}

// Parses the chunks from s to the end of the stream (none from
// packed_length on), then writes them (write_checked).
ZV_AVX2 void write_parsed(std::uint8_t *target, const std::uint8_t *source, std::size_t &s, std::size_t &t,
                          std::size_t packed_length) {
    std::size_t seen = s, reach = t;
    while (seen < packed_length) {
        const std::size_t c = source[seen];
        reach += c & 0x7Fu;
        seen += c & 0x80u ? 2 : 1 + c;
    }
    while (s < seen) write_checked(target, source, s, t, reach, seen);
}

#undef ZV_AVX2

}  // namespace

__attribute__((target("avx2"))) std::size_t
unpack_unchecked_avx2(std::uint8_t *target, const std::uint8_t *source, std::size_t packed_length) noexcept {
    // kMargin: a chunk takes b <= 128 source bytes and write_wide's vectors
    // reach e bytes past its end, with b + 2e <= 192 (a literal of 65, a run
    // of 33).  So the chunks after one that starts kMargin + 2z or more
    // before a stretch's end unpack to at least e bytes.  Long-chunk
    // stretches stop kTail before packed_length, so that a chunk's vectors
    // and the next control byte lie before it.
    constexpr std::size_t kWindow = 2048, kLongWindow = 8192, kMargin = 192, kTail = 160;
    // The first stretch is short, so that a short stream learns its kind of
    // chunks without counting through most of itself.
    std::size_t window = 512;
    // Chunks this long on average (source bytes) take the long-chunk loop.
    constexpr std::size_t kLongChunk = 48;
    std::size_t s = 0, t = 0;
    bool long_chunks = false;
    // (s may end up past packed_length after the last chunk.)
    while (s + 2 * kMargin <= packed_length) {
        const std::size_t first = s;
        std::size_t chunks = 0;
        // Both loops walk a pointer to the bytes of the chunk whose control
        // byte is at[-1]: the next control byte is at[c] after a literal,
        // one load whose address adds c, and at[1] after a run, a load that
        // waits for nothing once the kind is predicted.
        const std::uint8_t *at = source + s + 1;
        std::uint8_t *d = target + t;
        std::size_t c = at[-1];
        if (long_chunks) {
            const std::uint8_t *const stop = source + std::min(s + kLongWindow, packed_length - kTail) + 1;
            while (at < stop) {
                const std::size_t n = c & 0x7Fu;
                std::size_t next;
                // Below 32 bytes, one vector where the next chunk covers
                // what it writes past this one's end.
                if (c & 0x80u) {
                    next = at[1];
                    if (n < 32 && n + (next & 0x7Fu) >= 32)
                        store256(d, _mm256_set1_epi8(static_cast<char>(at[0])));
                    else
                        write_exact(d, 0x80u, at, n);
                    at += 2;
                } else {
#if !defined(__x86_64__)
                    // 32-bit x86: a row of literals of 97 bytes or more
                    // (most of them 127 in random data and text) in a loop
                    // of its own, at fixed offsets and with its own count,
                    // so that the walk and the count keep their registers
                    // (with too few, GCC kept the count in memory and its
                    // add joined each step's wait).
                    if (n > 96) {
                        std::size_t row = 0, m = n;
                        do {
                            next = at[m];
                            const __m256i a = load256(at), b = load256(at + 32), e = load256(at + 64),
                                          f = load256(at + m - 32);
                            // Stored in address order: out of order they
                            // measured a third slower.
                            store256(d, a);
                            asm volatile("" ::: "memory");
                            store256(d + 32, b);
                            asm volatile("" ::: "memory");
                            store256(d + 64, e);
                            asm volatile("" ::: "memory");
                            store256(d + m - 32, f);
                            at += 1 + m;
                            d += m;
                            ++row;
                            m = next;
                        } while (m - 97 < 31 && at < stop);  // a literal of 97 to 127
                        c = m;
                        chunks += row;
                        continue;
                    }
#endif
                    next = at[c];
                    if (n < 32 && n + (next & 0x7Fu) >= 32)
                        store256(d, load256(at));
                    else
                        write_exact(d, 0, at, n);
                    at += 1 + c;
                }
                d += n;
                c = next;
                ++chunks;
            }
        } else {
            const std::size_t end = s + (std::min(packed_length - s, window) & ~std::size_t{31});
            const std::size_t empty2 = 2 * count_empty_controls(source + s, end - s);
            if (empty2 + kMargin >= end - s) {
                // So many empty chunks that the count bounds too little: the
                // whole stretch chunk by chunk, exactly, as the SSE2 form
                // does (no control byte is read ahead: the stretch may end
                // the stream).
                exact::unpack_exact(target, source, end, s, t);
                window = kWindow;
                continue;
            }
            const std::uint8_t *const stop = source + (end - kMargin - empty2) + 1;
            while (at < stop) {
                const std::size_t n = c & 0x7Fu;
                std::size_t next;
                if (c & 0x80u) {
                    next = at[1];
                    write_wide(d, 0x80u, at, n);
                    at += 2;
                } else {
                    next = at[c];
                    write_wide(d, 0, at, n);
                    at += 1 + c;
                }
                d += n;
                c = next;
                ++chunks;
            }
        }
        s = static_cast<std::size_t>(at - 1 - source);
        t = static_cast<std::size_t>(d - target);
        long_chunks = s - first >= kLongChunk * chunks;
        window = kWindow;
    }
#if !defined(__x86_64__)
    // 32-bit x86: a short stream's chunks written exactly, one by one, as
    // the SSE2 form does (parsing it first cost more there than the wide
    // writes saved).
    if (s == 0) {
        exact::unpack_exact(target, source, packed_length, s, t);
        return t;
    }
#endif
    // The last chunks (all of a short stream): parsed to the end first, so
    // that the whole output and input are known.
    write_parsed(target, source, s, t, packed_length);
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
