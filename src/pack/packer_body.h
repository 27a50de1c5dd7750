// SPDX-License-Identifier: MIT
// The packer's kernel, compiled once per form: packer.cpp builds the form
// for the target's baseline (pack_portable), pack_x86.cpp the SSE2 form of
// 32-bit x86 (pack_sse2), pack_avx2.cpp the AVX2 form of both x86 targets
// (pack_avx2).  The including file defines ZV_PACK_ENTRY (the entry's name)
// and ZV_PACK_ENTRY_ATTRS, for the SSE2 form ZV_PACK_SSE2 and ZV_PACK_TARGET
// (see exact.h), and for the AVX2 form ZV_PACK_AVX2 as well; everything
// else has internal linkage.
//
// A chunk starts with a control byte c: c & 0x80 set is a run of (c & 0x7F)
// copies of the next byte, otherwise a literal of the c bytes that follow.
// Pack writes runs of 2..127 and literals of 1..127.
#include "core.h"
#include "pack/exact.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if !defined(ZV_PACK_AVX2)
#define ZV_PACK_AVX2 0
#endif
#if ZV_PACK_AVX2
#include <immintrin.h>
#endif

namespace zorvek::core {
namespace {

using exact::copy_exact;
using exact::kOnes;
using exact::load64;

// ---- searching, a vector (16 bytes) or a word (8 bytes) at a time ----------

// The first position p in [from, limit) that starts an equal pair, that is
// p + 1 < n and in[p] == in[p + 1]; `limit` when there is none.  Wide loads
// stay below in + n.
ZV_PACK_TARGET inline std::size_t next_pair(const std::uint8_t *in, std::size_t n, std::size_t from,
                             std::size_t limit) {
    std::size_t p = from;
#if ZV_PACK_SSE2
    for (; p < limit && p + 17 <= n; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + p + 1));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        if (mask != 0) return std::min(limit, p + static_cast<std::size_t>(std::countr_zero(mask)));
    }
#else
    if (std::endian::native == std::endian::little)
        for (; p < limit && p + 9 <= n; p += 8) {
            // Zero bytes of x mark equal neighbours; the lowest flag below
            // is always a real zero byte.
            const std::uint64_t x = load64(in + p) ^ load64(in + p + 1);
            const std::uint64_t zero = (x - kOnes) & ~x & (kOnes << 7);
            if (zero != 0) return std::min(limit, p + static_cast<std::size_t>(std::countr_zero(zero) / 8));
        }
#endif
    for (; p < limit; ++p)
        if (p + 1 < n && in[p] == in[p + 1]) return p;
    return limit;
}

// How many bytes from `from` on equal in[from], at most `cap` (from + cap <= n).
ZV_PACK_TARGET inline std::size_t run_length(const std::uint8_t *in, std::size_t from, std::size_t cap) {
    const std::uint8_t value = in[from];
    std::size_t k = 1;
#if ZV_PACK_SSE2
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (; k + 16 <= cap; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + from + k));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, v))) & 0xFFFFu;
        if (differ != 0) return k + static_cast<std::size_t>(std::countr_zero(differ));
    }
#else
    if (std::endian::native == std::endian::little)
        for (; k + 8 <= cap; k += 8) {
            const std::uint64_t x = load64(in + from + k) ^ (value * kOnes);
            if (x != 0) return k + static_cast<std::size_t>(std::countr_zero(x) / 8);
        }
#endif
    while (k < cap && in[from + k] == value) ++k;
    return k;
}

// Past this many remaining input bytes, the chunks still to come are at
// least 16 bytes long (two bytes per 127 input bytes at best), so a literal
// may be copied in whole vectors whose excess is overwritten later.
constexpr std::size_t kWideCopyRemaining = 1024;

// Writes the run chunk at input position i (whose first two bytes are equal)
// at target offset o, after the control byte, and returns its count.
ZV_PACK_TARGET inline std::size_t PackRun(const std::uint8_t *in, std::uint8_t *out,
                           std::size_t remaining, std::size_t &o, std::size_t i) {
    const std::size_t count = run_length(in, i, std::min(remaining, kMaxChunk));
    out[o - 1] = static_cast<std::uint8_t>(0x80u | count);
    out[o++] = in[i];
    return count;
}

#if ZV_PACK_SSE2
// When none of the 127 positions from `from` starts an equal pair
// (from[k] != from[k + 1] for k < 127), writes them as a whole literal
// chunk at `to` and returns true.  Stores 129 bytes, the last past the
// chunk's end: callers leave input after the chunk, whose own chunk
// covers that byte.  Reads from[0 .. 128].
ZV_PACK_TARGET inline bool whole_literal(const std::uint8_t *from, std::uint8_t *to) {
#if ZV_PACK_AVX2
#define ld(at) _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + (at)))
#define st(at, v) _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 1 + (at)), v)
    // P[127] is no part of the chunk: byte 31 of the last comparison is
    // dropped.
    const __m256i keep = _mm256_set_epi64x(0x00FFFFFFFFFFFFFF, -1, -1, -1);
    const __m256i a = ld(0), b = ld(32), c = ld(64), d = ld(96);
    __m256i pairs = _mm256_or_si256(_mm256_cmpeq_epi8(a, ld(1)), _mm256_cmpeq_epi8(b, ld(33)));
    pairs = _mm256_or_si256(pairs, _mm256_cmpeq_epi8(c, ld(65)));
    pairs = _mm256_or_si256(pairs, _mm256_and_si256(_mm256_cmpeq_epi8(d, ld(97)), keep));
    if (!_mm256_testz_si256(pairs, pairs)) return false;
    st(0, a);
    st(32, b);
    st(64, c);
    st(96, d);
#undef ld
#undef st
#else
    // Byte 15 of the last comparison dropped likewise.
    const __m128i keep = _mm_set_epi64x(0x00FFFFFFFFFFFFFF, -1);
    __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(exact::load128(from + 112), exact::load128(from + 113)), keep);
    for (unsigned k = 0; k < 7; ++k)
        pairs = _mm_or_si128(pairs, _mm_cmpeq_epi8(exact::load128(from + 16 * k), exact::load128(from + 16 * k + 1)));
    if (_mm_movemask_epi8(pairs) != 0) return false;
    for (unsigned k = 0; k < 8; ++k) exact::store128(to + 1 + 16 * k, exact::load128(from + 16 * k));
#endif
    to[0] = static_cast<std::uint8_t>(kMaxChunk);
    return true;
}
#endif

// Writes the literal chunk at input position i: the bytes up to the next
// equal pair, the end of the input or 127 bytes.  Returns its count.
ZV_PACK_TARGET inline std::size_t PackLiteral(const std::uint8_t *in, std::uint8_t *out,
                               std::size_t remaining, std::size_t &o, std::size_t i) {
    const std::size_t n = i + remaining;
#if ZV_PACK_SSE2
    if (remaining > kMaxChunk + 1 && whole_literal(in + i, out + o - 1)) {
        // A whole chunk, one test over its 127 bytes.
        o += kMaxChunk;
        return kMaxChunk;
    }
#endif
    const std::size_t count = next_pair(in, n, i, i + std::min(remaining, kMaxChunk)) - i;
    out[o - 1] = static_cast<std::uint8_t>(count);
#if ZV_PACK_SSE2
    if (remaining - count >= kWideCopyRemaining) {
        for (std::size_t at = 0; at < count; at += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + at)));
        o += count;
        return count;
    }
#endif
    copy_exact(out + o, in + i, count);
    o += count;
    return count;
}

#if ZV_PACK_SSE2
// The pair masks are as wide as the processor's registers: 64 bits, or 32
// on 32-bit x86, where 64-bit shifts and bit scans take several
// instructions.
using Mask = std::conditional_t<sizeof(std::size_t) >= 8, std::uint64_t, std::uint32_t>;
constexpr std::size_t kMaskBits = 8 * sizeof(Mask);

// Bit k of the result: whether in[w + k] == in[w + k + 1], for k < kMaskBits.
// Reads in[w .. w + kMaskBits].
ZV_PACK_TARGET inline Mask pair_mask(const std::uint8_t *in, std::size_t w) {
    Mask m = 0;
#if ZV_PACK_AVX2
    for (unsigned k = 0; k < kMaskBits / 32; ++k) {
#if defined(__x86_64__)
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + w + 32 * k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + w + 32 * k + 1));
#else
        // 32-bit x86: with _mm256_loadu_si256 GCC passed the first vector
        // through the stack, a store and a reload in every window (a tenth
        // of the packer's time on real files).  vlddqu loads the same bytes
        // (an implementation may read the aligned 16-byte blocks holding
        // them, which lie in the same pages) into a register.
        const __m256i a = _mm256_lddqu_si256(reinterpret_cast<const __m256i *>(in + w + 32 * k));
        const __m256i b = _mm256_lddqu_si256(reinterpret_cast<const __m256i *>(in + w + 32 * k + 1));
#endif
        m |= static_cast<Mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b))))
             << (32 * k % kMaskBits);
    }
#else
    for (unsigned k = 0; k < kMaskBits / 16; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + w + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + w + 16 * k + 1));
        m |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))))
             << (16 * k);
    }
#endif
    return m;
}

// The bulk's wide stores reach at most 32 bytes past the start of the chunk
// after the one they write, and its chunks start at most 64 positions past
// its last window: the chunks of the input from there on must take at
// least this many bytes of target, which they then overwrite.
constexpr std::size_t kBulkSlack = 34;

// A position p from which the chunks of in[p .. n) take at least kBulkSlack
// bytes of target, as close to the end as a short look back finds; 0 when
// there is none.  Counted back from the end, a window at a time: each
// position q with !P[q - 1] puts a byte of its own into a chunk (a literal
// byte, or a run's value byte) whatever the chunks before it, and a run's
// first position (P[q] too) its control byte as well.  Where the last 64
// positions do not give enough (long runs), every 127 bytes of input or
// fewer take two bytes.  Reads in[p - 1 .. n).
ZV_PACK_TARGET inline std::size_t bulk_room(const std::uint8_t *in, std::size_t n) {
    // 2 * ceil(span / 127) >= kBulkSlack: the span that always does.
    constexpr std::size_t span = kMaxChunk * ((kBulkSlack + 1) / 2 - 1) + 1;
    constexpr std::size_t look = 64;  // the look back, in positions
    std::size_t p = n - 1;
    std::size_t bytes = in[n - 2] != in[n - 1];  // the last byte, with no pair of its own
    while (bytes < kBulkSlack) {
        if (n - p >= look || p <= kMaskBits) return n > span ? n - span : 0;
        p -= kMaskBits;
        const Mask pairs = pair_mask(in, p);  // P[p .. p + kMaskBits - 1], all inside
        const Mask before = static_cast<Mask>((pairs << 1) | Mask{in[p - 1] == in[p]});
        bytes += static_cast<std::size_t>(std::popcount(static_cast<Mask>(~before)) +
                                          std::popcount(static_cast<Mask>(pairs & ~before)));
    }
    return p;
}

// The bulk of the input, up to the last window bulk_room leaves it.
// With P marking equal neighbours (P[p]: in[p] == in[p + 1]), a chunk
// starts at p > 0 exactly when !P[p - 1] && (P[p] || P[p - 2]): a run
// starts at a pair that does not continue one, a literal where a run has
// just ended.  Those starts are read off a mask, kMaskBits positions at a
// time, so that the chain from one chunk to the next is a bit scan; the
// chunk [start, q) before each start q is a run when P[start].  Chunks
// longer than 127 bytes are cut as the byte loop cuts them, including the
// one case where a cut moves a start: a run that leaves a single byte
// after its cuts gives that byte to a literal, which then runs on to the
// next pair.  Makes the same chunks as PackRun and PackLiteral.  Returns
// the input position reached (a chunk start); `o` is the target offset.

// Writes the chunk [start, start + len) (a run if `run`) at target offset o;
// len may exceed 127, with the cuts above.  Literals are written exactly;
// runs may store up to 32 bytes past their end, which the chunks after them
// overwrite.  Returns whether the chunk ended: false when its last byte went
// on into a literal, which then starts at start + len - 1.
ZV_PACK_TARGET inline bool pack_long(const std::uint8_t *in, std::uint8_t *out, std::size_t &o,
                                     std::size_t start, std::size_t len, bool run, bool next_run) {
    if (run) {
        // Full chunks (0xFF, byte) eight to a vector, stored whole, then
        // the rest's chunk, stored even when there is none: what lies past
        // them is overwritten by the chunks after them.  No branch on the
        // length below 16 full chunks.
        const std::uint8_t value = in[start];
        const std::size_t full = len / kMaxChunk, rest = len % kMaxChunk;
        const __m128i pattern = _mm_set1_epi16(static_cast<short>(0xFFu | (unsigned{value} << 8)));
        exact::store128(out + o, pattern);
        exact::store128(out + o + 16, pattern);
        for (std::size_t k = 16; k < full; k += 8) exact::store128(out + o + 2 * k, pattern);
        o += 2 * full;
        if (rest == 1 && !next_run) return false;  // joins the literal that follows
        out[o] = static_cast<std::uint8_t>(rest == 1 ? 1u : 0x80u | rest);
        out[o + 1] = value;
        o += rest != 0 ? 2 : 0;
        return true;
    }
    for (; len > kMaxChunk; start += kMaxChunk, len -= kMaxChunk) {
        out[o] = static_cast<std::uint8_t>(kMaxChunk);
        copy_exact(out + o + 1, in + start, kMaxChunk);
        o += 1 + kMaxChunk;
    }
    if (len == 0) return true;
    out[o] = static_cast<std::uint8_t>(len);
    copy_exact(out + o + 1, in + start, len);
    o += 1 + len;
    return true;
}

// The first position in [from, limit) whose byte differs from `value`, or
// `limit`; reads below limit + 127.
ZV_PACK_TARGET inline std::size_t run_end(const std::uint8_t *in, std::size_t from, std::size_t limit,
                                          std::uint8_t value) {
#if ZV_PACK_AVX2
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
#define same(at) _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + p + (at))), v)
    for (std::size_t p = from; p < limit; p += 128) {
        const __m256i a = same(0), b = same(32), c = same(64), d = same(96);
        const __m256i all = _mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d));
        if (static_cast<std::uint32_t>(_mm256_movemask_epi8(all)) != 0xFFFFFFFFu) {
            const std::uint64_t low = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
                                      static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
            const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(c)) |
                                       static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(d))) << 32;
            const std::size_t at = ~low != 0 ? p + static_cast<std::size_t>(std::countr_zero(~low))
                                             : p + 64 + static_cast<std::size_t>(std::countr_zero(~high));
            return std::min(limit, at);
        }
    }
#undef same
    return limit;
#else
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (std::size_t p = from; p < limit; p += 64) {
        const __m128i a = _mm_cmpeq_epi8(exact::load128(in + p), v);
        const __m128i b = _mm_cmpeq_epi8(exact::load128(in + p + 16), v);
        const __m128i c = _mm_cmpeq_epi8(exact::load128(in + p + 32), v);
        const __m128i d = _mm_cmpeq_epi8(exact::load128(in + p + 48), v);
        const unsigned all = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))));
        if (all != 0xFFFFu) {
            for (unsigned k = 0;; k += 16) {
                const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(
                                            _mm_cmpeq_epi8(exact::load128(in + p + k), v))) & 0xFFFFu;
                if (differ != 0) return std::min(limit, p + k + static_cast<std::size_t>(std::countr_zero(differ)));
            }
        }
    }
    return limit;
#endif
}

// Writes the literal that starts at `start` as full chunks of 127 bytes for
// as long as the 127 bytes from its start hold no equal pair (so that the
// literal goes on past them), while start + 127 <= limit (limit < n - 1:
// input is left after each chunk, see whole_literal).  Reads below
// limit + 2.  Returns where the literal's rest starts.
ZV_PACK_TARGET inline std::size_t literal_pieces(const std::uint8_t *in, std::uint8_t *out, std::size_t &o,
                                                 std::size_t start, std::size_t limit) {
    for (; start + kMaxChunk <= limit && whole_literal(in + start, out + o); start += kMaxChunk)
        o += 1 + kMaxChunk;
    return start;
}

ZV_PACK_TARGET std::size_t pack_bulk(const std::uint8_t *in, std::size_t n, std::uint8_t *out, std::size_t &o) {
    // Short inputs are left to the byte loop.  The last window: the chunks
    // from 64 positions past its start on take kBulkSlack bytes of target,
    // and reads (run_end's below last + 127) stay inside the input.
    if (n < 256) return 0;
    const std::size_t room = bulk_room(in, n);
    if (room < 64) return 0;
    const std::size_t last = std::min(room - 64, n - 128);
    std::size_t start = 0;              // the chunk whose end is sought
    bool run = in[0] == in[1];          // whether it is a run
    Mask prev = 0;                      // P of the window before
    for (std::size_t w = 0; w <= last;) {
        const Mask p = pair_mask(in, w);
        const Mask before1 = (p << 1) | (prev >> (kMaskBits - 1));  // bit k: P[w + k - 1]
        const Mask before2 = (p << 2) | (prev >> (kMaskBits - 2));  // bit k: P[w + k - 2]
        Mask starts = ~before1 & (p | before2);
        if (w == start) starts &= ~Mask{1};  // the chunk's own start
        prev = p;
        while (starts != 0) {
            const std::size_t q = w + static_cast<std::size_t>(std::countr_zero(starts));
            starts &= starts - 1;
            const bool next_run = (p >> (q - w)) & 1u;
            const std::size_t len = q - start;
            if (len <= 32) {
                // Control byte and 32 bytes from the chunk's start: a run
                // needs only the first, and what lies past the chunk's end
                // is overwritten by the chunks after it (kBulkSlack bytes
                // of target or more follow).
                out[o] = static_cast<std::uint8_t>((run ? 0x80u : 0u) | len);
#if ZV_PACK_AVX2
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + o + 1),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + start)));
#else
                exact::store128(out + o + 1, exact::load128(in + start));
                exact::store128(out + o + 17, exact::load128(in + start + 16));
#endif
                o += run ? 2 : 1 + len;
            } else if (!pack_long(in, out, o, start, len, run, next_run)) {
                start = q - 1;
                run = false;
                continue;
            }
            start = q;
            run = next_run;
        }
        std::size_t next = w + kMaskBits;
        // P of the two positions before the next window, from the bytes
        // where that window starts elsewhere.
        auto prev_at = [in](std::size_t at) {
            return static_cast<Mask>((static_cast<Mask>(in[at - 1] == in[at]) << (kMaskBits - 1)) |
                                     (static_cast<Mask>(in[at - 2] == in[at - 1]) << (kMaskBits - 2)));
        };
        if (run && (p >> (kMaskBits - 1)) != 0 && next + 1 < last) {
            // Inside a run that goes on past the window: its end is found
            // comparing with its byte alone, and so are the ends of the
            // runs right after it, with no mask, until a literal or a short
            // run follows (a search per run would cost more than a mask
            // for short ones: think of data made of pairs).
            std::size_t end = run_end(in, next + 1, last, in[start]);
            for (;;) {
                if (end >= last) {
                    // It may go on past the bulk: the windows see to it.
                    next = last;
                    prev = prev_at(next);
                    break;
                }
                const bool next_run = in[end] == in[end + 1];
                if (!pack_long(in, out, o, start, end - start, true, next_run)) {
                    // Its last byte starts a literal, which the start at
                    // `end` does not cut: the window starts at the literal,
                    // shown no pair before it.
                    next = start = end - 1;
                    run = false;
                    prev = 0;
                    break;
                }
                const bool was_long = end - start >= kMaskBits;
                start = end;
                run = next_run;
                if (!run || !was_long) {
                    next = end;
                    prev = prev_at(next);
                    break;
                }
                end = run_end(in, end + 2, last, in[end]);
            }
        } else if (!run && next >= start + kMaxChunk) {
            // A literal of 127 bytes or more so far: whole chunks of it
            // while no pair cuts it, and the next window at its rest,
            // which may start a run (or the byte loop, past the last
            // window).  Their stores go a byte past them at most, so they
            // may go on almost to the end of the input.
            const std::size_t rest = literal_pieces(in, out, o, start, n - 2);
            if (rest != start) {
                next = start = rest;
                run = in[rest] == in[rest + 1];
                prev = prev_at(next);
            }
        }
        w = next;
    }
    return start;
}
#endif

}  // namespace

ZV_PACK_ENTRY_ATTRS std::size_t ZV_PACK_ENTRY(const std::uint8_t *source, std::size_t length,
                                              std::uint8_t *target) noexcept {
    std::size_t i = 0, o = 0;
#if ZV_PACK_SSE2
    i = pack_bulk(source, length, target, o);
#endif
    std::size_t remaining = length - i;
    while (remaining > 0) {
        ++o;  // the control byte, written by the chunk
        const std::size_t k = remaining > 1 && source[i] == source[i + 1]
                                  ? PackRun(source, target, remaining, o, i)
                                  : PackLiteral(source, target, remaining, o, i);
        i += k;
        remaining -= k;
    }
    return o;
}

}  // namespace zorvek::core

