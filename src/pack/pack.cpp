// SPDX-License-Identifier: MIT
// Run-length packing.  A chunk starts with a control byte c: c & 0x80 set is
// a run of (c & 0x7F) copies of the next byte, otherwise a literal of the c
// bytes that follow.  Pack writes runs of 2..127 and literals of 1..127.
#include "core.h"
#include "zorvek32.h"

#include <algorithm>
#include <bit>
#include <cstring>

// SSE2 where the compiler may use it (always on x86-64); 8-byte words
// elsewhere, as on 32-bit x86.  ZORVEK_PACK_WORDS picks the words anyway,
// so that the tests cover that form too.
#if defined(__SSE2__) && !defined(ZORVEK_PACK_WORDS)
#define ZV_PACK_SSE2 1
#include <emmintrin.h>
#else
#define ZV_PACK_SSE2 0
#endif

namespace zorvek::core {
namespace {

// ---- searching, a vector (16 bytes) or a word (8 bytes) at a time ----------

inline std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;

// The first position p in [from, limit) that starts an equal pair, that is
// p + 1 < n and in[p] == in[p + 1]; `limit` when there is none.  Wide loads
// stay below in + n.
inline std::size_t next_pair(const std::uint8_t *in, std::size_t n, std::size_t from,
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
inline std::size_t run_length(const std::uint8_t *in, std::size_t from, std::size_t cap) {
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

// ---- copying and filling exactly n <= 128 bytes ------------------------------
// Overlapping pieces cover the n bytes without touching any byte beyond them.

inline void copy_exact(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) {
#if ZV_PACK_SSE2
    // All loads come before the stores, so a store never waits on a load
    // that only seems to overlap it.
    if (n >= 16) {
        auto ld = [src](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at)); };
        auto st = [dst](std::size_t at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at), v); };
        if (n <= 64) {
            // Four pieces at offsets that cover [0, n) for any n in 16..64,
            // picked without branches.
            const std::size_t second = std::min<std::size_t>(16, n - 16);
            const std::size_t third = n >= 32 ? n - 32 : 0;
            const __m128i a = ld(0), b = ld(second), c = ld(third), d = ld(n - 16);
            st(0, a);
            st(second, b);
            st(third, c);
            st(n - 16, d);
        } else {  // up to 128
            const __m128i a = ld(0), b = ld(16), c = ld(32), d = ld(48);
            const __m128i e = ld(n - 64), f = ld(n - 48), g = ld(n - 32), h = ld(n - 16);
            st(0, a);
            st(16, b);
            st(32, c);
            st(48, d);
            st(n - 64, e);
            st(n - 48, f);
            st(n - 32, g);
            st(n - 16, h);
        }
        return;
    }
#else
    if (n >= 16) {
        std::memcpy(dst, src, n);
        return;
    }
#endif
    if (n >= 8) {
        const std::uint64_t a = load64(src), b = load64(src + n - 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

inline void fill_exact(std::uint8_t *dst, std::uint8_t value, std::size_t n) {
#if ZV_PACK_SSE2
    if (n >= 16) {
        const __m128i v = _mm_set1_epi8(static_cast<char>(value));
        for (std::size_t at = 0; at + 16 < n; at += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at), v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - 16), v);
        return;
    }
#else
    if (n >= 16) {
        std::memset(dst, value, n);
        return;
    }
#endif
    if (n >= 8) {
        const std::uint64_t v = value * kOnes;
        std::memcpy(dst, &v, 8);
        std::memcpy(dst + n - 8, &v, 8);
    } else if (n >= 4) {
        const std::uint32_t v = value * 0x01010101u;
        std::memcpy(dst, &v, 4);
        std::memcpy(dst + n - 4, &v, 4);
    } else if (n >= 2) {
        const auto v = static_cast<std::uint16_t>(value * 0x0101u);
        std::memcpy(dst, &v, 2);
        std::memcpy(dst + n - 2, &v, 2);
    } else if (n == 1) {
        dst[0] = value;
    }
}

// Past this many remaining input bytes, the chunks still to come are at
// least 16 bytes long (two bytes per 127 input bytes at best), so a literal
// may be copied in whole vectors whose excess is overwritten later.
constexpr std::size_t kWideCopyRemaining = 1024;

// Writes the run chunk at input position i (whose first two bytes are equal)
// at target offset o, after the control byte, and returns its count.
inline std::size_t PackRun(const std::uint8_t *in, std::uint8_t *out,
                           std::size_t remaining, std::size_t &o, std::size_t i) {
    const std::size_t count = run_length(in, i, std::min(remaining, kMaxChunk));
    out[o - 1] = static_cast<std::uint8_t>(0x80u | count);
    out[o++] = in[i];
    return count;
}

// Writes the literal chunk at input position i: the bytes up to the next
// equal pair, the end of the input or 127 bytes.  Returns its count.
inline std::size_t PackLiteral(const std::uint8_t *in, std::uint8_t *out,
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
// Bit k of the result: whether in[w + k] == in[w + k + 1], for k < 64.
// Reads in[w .. w + 64].
inline std::uint64_t pair_mask(const std::uint8_t *in, std::size_t w) {
    std::uint64_t m = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + w + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + w + 16 * k + 1));
        m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))))
             << (16 * k);
    }
    return m;
}

// Whether p[0 .. 127] all equal p[0].
inline bool equal_128(const std::uint8_t *p) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(p[0]));
    __m128i all = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), v);
    for (unsigned k = 1; k < 8; ++k)
        all = _mm_and_si128(all, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k)), v));
    return _mm_movemask_epi8(all) == 0xFFFF;
}

// The bulk of the input, while more than kBulkTail bytes remain: the chunks
// are read off a mask of equal pairs that covers 64 positions at a time, so
// each chunk costs a bit scan or two.  Makes the same chunks as PackRun and
// PackLiteral: away from the end, "left > 1" always holds.  Returns the
// input position reached; `o` is the target offset.
constexpr std::size_t kBulkTail = kWideCopyRemaining + 2 * kMaxChunk;

std::size_t pack_bulk(const std::uint8_t *in, std::size_t n, std::uint8_t *out, std::size_t &o) {
    std::size_t i = 0, w = 0;
    if (n <= kBulkTail) return 0;
    std::uint64_t m = pair_mask(in, 0);
    while (n - i > kBulkTail) {
        if (i - w >= 64) {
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
                const std::uint64_t unequal = ~m >> (p - w);
                if (unequal != 0) {
                    p += static_cast<std::size_t>(std::countr_zero(unequal));
                    break;
                }
                p = w + 64;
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
                const std::uint64_t pairs = m >> (p - w);
                if (pairs != 0) {
                    p += static_cast<std::size_t>(std::countr_zero(pairs));
                    break;
                }
                p = w + 64;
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

std::size_t pack(const std::uint8_t *source, std::size_t length,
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
std::size_t unpack_unchecked(std::uint8_t *target, const std::uint8_t *source,
                             std::size_t packed_length) noexcept {
    std::size_t s = 0, t = 0;
    while (s < packed_length) {
        const std::uint8_t c = source[s];
        const std::size_t n = c & 0x7Fu;
        if (c & 0x80u) {
            fill_exact(target + t, source[s + 1], n);
            s += 2;
        } else {
            copy_exact(target + t, source + s + 1, n);
            s += 1 + n;
        }
        t += n;
    }
    return t;
}

}  // namespace zorvek::core

extern "C" ZORVEK_API int32_t ZORVEK_CALL Pack(const uint8_t *source,
                                               uint8_t *target, int32_t length,
                                               int32_t targetSize) {
    if (length == 0) return 0;
    if (targetSize > 0) std::memset(target, 0, static_cast<std::size_t>(targetSize));
    if (length < 0) return -1;
    const std::size_t written =
        zorvek::core::pack(source, static_cast<std::size_t>(length), target);
    // The offset of the last byte written, as the module has always reported.
    return static_cast<int32_t>(written - 1);
}

extern "C" ZORVEK_API uint8_t ZORVEK_CALL UnPack(uint8_t *target,
                                                 const uint8_t *source,
                                                 int32_t packedLength) {
    if (packedLength > 0)
        zorvek::core::unpack_unchecked(target, source,
                                       static_cast<std::size_t>(packedLength));
    return 0;
}
