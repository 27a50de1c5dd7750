// SPDX-License-Identifier: MIT
// Copying and filling exactly n <= 128 bytes, for the packer's literals and
// the unpacker's chunks: overlapping pieces cover the n bytes without
// touching any byte beyond them; and unpacking chunk by chunk with them.
//
// SSE2 where the compiler may use it (always on x86-64); 8-byte words
// elsewhere, as on 32-bit x86.  ZORVEK_PACK_WORDS picks the words anyway,
// so that the tests cover that form too.  A file may instead define
// ZV_PACK_SSE2 to 1 and ZV_PACK_TARGET to a target attribute for SSE2 before
// including this (the SSE2 form of 32-bit x86, pack_x86.cpp).  Everything
// here has internal linkage, so that each file keeps its own form.
#ifndef ZORVEK32_SRC_PACK_EXACT_H
#define ZORVEK32_SRC_PACK_EXACT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(ZV_PACK_SSE2)
#if defined(__SSE2__) && !defined(ZORVEK_PACK_WORDS)
#define ZV_PACK_SSE2 1
#else
#define ZV_PACK_SSE2 0
#endif
#endif
#if ZV_PACK_SSE2
#include <emmintrin.h>
#endif
#if !defined(ZV_PACK_TARGET)
#define ZV_PACK_TARGET
#endif

namespace zorvek::core::exact {
namespace {

inline std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;

#if ZV_PACK_SSE2
ZV_PACK_TARGET inline __m128i load128(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
ZV_PACK_TARGET inline void store128(std::uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
#endif

ZV_PACK_TARGET inline void copy_exact(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) {
#if ZV_PACK_SSE2
    // All loads come before the stores, so a store never waits on a load
    // that only seems to overlap it.
    if (n >= 16) {
#define ld(at) load128(src + (at))
#define st(at, v) store128(dst + (at), v)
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
#undef ld
#undef st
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

ZV_PACK_TARGET inline void fill_exact(std::uint8_t *dst, std::uint8_t value, std::size_t n) {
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

// Unpacks the chunks from source offset s and target offset t on until the
// control byte reaches `stop`, each written exactly, and steps s and t past
// them.
ZV_PACK_TARGET inline void unpack_exact(std::uint8_t *target, const std::uint8_t *source, std::size_t stop,
                                        std::size_t &s, std::size_t &t) {
    while (s < stop) {
        const std::uint8_t c = source[s];
        const std::size_t n = c & 0x7Fu;
        // A branch on the kind, so that the next control byte's address
        // waits for nothing once the kind is predicted; nothing to write
        // for empty chunks.
        if (c & 0x80u) {
            if (n != 0) fill_exact(target + t, source[s + 1], n);
            s += 2;
        } else {
            if (n != 0) copy_exact(target + t, source + s + 1, n);
            s += 1 + n;
        }
        t += n;
    }
}

}  // namespace
}  // namespace zorvek::core::exact

#endif
