// SPDX-License-Identifier: MIT
// The XOR scramblers' loops with 256-bit vectors (AVX2): the inner loop, and
// the whole pattern over a buffer, strip included, so that nothing of it
// runs on the baseline of a 32-bit build (no vectors there).
#include "core.h"
#include "scramble/repeat.h"
#include "x86/cpu.h"

#include <algorithm>
#include <cstdint>

#if ZV_X86
#include <immintrin.h>
#endif

namespace zorvek::core {

#if ZV_X86

namespace {

__attribute__((target("avx2"), always_inline)) inline __m256i load32(const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

__attribute__((target("avx2"), always_inline)) inline void store32(std::uint8_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// dst[i] ^= src[i] for i < 32 (n < 32); dst and src do not overlap.  Two
// overlapping pieces of 16 or 8 bytes, both loaded before either is stored.
__attribute__((target("avx2"), always_inline)) inline void
xor_short(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) {
    if (n >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + n - 16));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_xor_si128(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - 16), _mm_xor_si128(a2, b2));
    } else if (n >= 8) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src));
        const __m128i a2 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst + n - 8));
        const __m128i b2 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + n - 8));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_xor_si128(a, b));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + n - 8), _mm_xor_si128(a2, b2));
    } else {
        for (std::size_t i = 0; i < n; ++i) dst[i] ^= src[i];
    }
}

// dst[i] ^= src[i] for i < n; dst and src do not overlap.  From 64 bytes
// on, the bytes up to dst's next 32-byte boundary go first, so that every
// store of the main loop is aligned (only the pattern's loads are not).
__attribute__((target("avx2"), always_inline)) inline void
xor_run(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) {
    if (n < 32) return xor_short(dst, src, n);
    if (n >= 64) {
        const std::size_t head = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(dst)) & 31;
        xor_short(dst, src, head);
        dst += head;
        src += head;
        n -= head;
    }
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        __m256i v[4];
        for (int k = 0; k < 4; ++k) v[k] = _mm256_xor_si256(load32(dst + i + 32 * k), load32(src + i + 32 * k));
        for (int k = 0; k < 4; ++k) store32(dst + i + 32 * k, v[k]);
    }
    for (; i + 32 <= n; i += 32) store32(dst + i, _mm256_xor_si256(load32(dst + i), load32(src + i)));
    xor_short(dst + i, src + i, n - i);
}

}  // namespace

__attribute__((target("avx2"))) void
xor_bytes_avx2(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept {
    xor_run(dst, src, n);
}

__attribute__((target("avx2"))) void
xor_pattern_avx2(std::uint8_t *buffer, std::size_t length, const std::uint8_t *pattern,
                 std::size_t period, std::size_t phase) noexcept {
    xor_pattern_with(&xor_run, buffer, length, pattern, period, phase);
}

#else

void xor_bytes_avx2(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept {
    xor_bytes_portable(dst, src, n);
}

void xor_pattern_avx2(std::uint8_t *buffer, std::size_t length, const std::uint8_t *pattern,
                      std::size_t period, std::size_t phase) noexcept {
    xor_pattern_portable(buffer, length, pattern, period, phase);
}

#endif

}  // namespace zorvek::core
