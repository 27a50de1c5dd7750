// SPDX-License-Identifier: MIT
// The packer's kernel, compiled once per form: packer.cpp builds the form
// for the target's baseline (pack_portable), pack_x86.cpp the SSE2 form of
// 32-bit x86 (pack_sse2).  The including file defines ZV_PACK_ENTRY (the
// entry's name) and ZV_PACK_ENTRY_ATTRS, and for the SSE2 form ZV_PACK_SSE2
// and ZV_PACK_TARGET (see exact.h); everything else has internal linkage.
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

// Writes the literal chunk at input position i: the bytes up to the next
// equal pair, the end of the input or 127 bytes.  Returns its count.
ZV_PACK_TARGET inline std::size_t PackLiteral(const std::uint8_t *in, std::uint8_t *out,
                               std::size_t remaining, std::size_t &o, std::size_t i) {
    const std::size_t n = i + remaining;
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
    for (unsigned k = 0; k < kMaskBits / 16; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + w + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + w + 16 * k + 1));
        m |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))))
             << (16 * k);
    }
    return m;
}

// Whether p[0 .. 127] all equal p[0].
ZV_PACK_TARGET inline bool equal_128(const std::uint8_t *p) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(p[0]));
    __m128i all = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), v);
    for (unsigned k = 1; k < 8; ++k)
        all = _mm_and_si128(all, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k)), v));
    return _mm_movemask_epi8(all) == 0xFFFF;
}

// The bulk of the input, while more than kBulkTail bytes remain: the chunks
// are read off a mask of equal pairs that covers kMaskBits positions at a time, so
// each chunk costs a bit scan or two.  Makes the same chunks as PackRun and
// PackLiteral: away from the end, "left > 1" always holds.  Returns the
// input position reached; `o` is the target offset.
constexpr std::size_t kBulkTail = kWideCopyRemaining + 2 * kMaxChunk;

ZV_PACK_TARGET std::size_t pack_bulk(const std::uint8_t *in, std::size_t n, std::uint8_t *out, std::size_t &o) {
    std::size_t i = 0, w = 0;
    if (n <= kBulkTail) return 0;
    Mask m = pair_mask(in, 0);
    while (n - i > kBulkTail) {
        if (i - w >= kMaskBits) {
            w = i;
            m = pair_mask(in, w);
        }
        const std::size_t limit = i + kMaxChunk;
        if (m >> (i - w) & 1u) {
            // Inside long runs: 128 equal bytes make a full chunk at once.
            if (equal_128(in + i)) {
                do {
                    out[o] = static_cast<std::uint8_t>(0x80u | kMaxChunk);
                    out[o + 1] = in[i];
                    o += 2;
                    i += kMaxChunk;
                } while (n - i > kBulkTail && equal_128(in + i));
                w = i;
                m = pair_mask(in, w);
                continue;
            }
            // A run: one byte more than the equal pairs from i on.
            std::size_t p = i;
            for (;;) {
                const Mask unequal = ~m >> (p - w);
                if (unequal != 0) {
                    p += static_cast<std::size_t>(std::countr_zero(unequal));
                    break;
                }
                p = w + kMaskBits;
                if (p >= limit) break;
                w = p;
                m = pair_mask(in, w);
            }
            const std::size_t count = std::min(p + 1, limit) - i;
            out[o] = static_cast<std::uint8_t>(0x80u | count);
            out[o + 1] = in[i];
            o += 2;
            i += count;
        } else {
            // A literal: up to the next equal pair.
            std::size_t p = i;
            for (;;) {
                const Mask pairs = m >> (p - w);
                if (pairs != 0) {
                    p += static_cast<std::size_t>(std::countr_zero(pairs));
                    break;
                }
                p = w + kMaskBits;
                if (p >= limit) break;
                w = p;
                m = pair_mask(in, w);
            }
            const std::size_t count = std::min(p, limit) - i;
            out[o] = static_cast<std::uint8_t>(count);
            copy_exact(out + o + 1, in + i, count);
            o += 1 + count;
            i += count;
        }
    }
    return i;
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

