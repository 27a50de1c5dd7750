// SPDX-License-Identifier: MIT
// The printable encoding over whole buffers with byte shuffles: SSSE3 (4
// groups a vector) and AVX2 (8 groups a vector).
//
// Encoding: a shuffle puts each group's bytes b0 b1 b2 into a 32-bit lane
// as b1 b0 b2 b1, two masked multiplies move the four 6-bit values g0..g3
// into the lane's four bytes, and ((g + 63) & 63) + 0x21 is the character
// (0x60 for 0, g + 0x20 otherwise).  Decoding: g = (c - 0x20) & 63, two
// multiply-adds join four values into 24 bits, a shuffle writes the bytes
// in order.  A character is accepted when c - 0x20 (mod 256) is at most
// 0x40; the check is folded into the same pass.
//
// Wide loads and stores stay inside the buffers: the last groups are done
// by one vector placed to end exactly at the end of the buffer (its other
// groups are computed twice, to the same bytes), or by the group function
// where a buffer is shorter than a vector.
#include "codec.h"

#include <cstring>

#if ZV_X86
#include <immintrin.h>
#endif

namespace zorvek::core {

#if ZV_X86
namespace {

#define ZV_SSSE3 __attribute__((target("ssse3"), always_inline)) inline
#define ZV_AVX2 __attribute__((target("avx2"), always_inline)) inline

ZV_SSSE3 __m128i load128(const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
ZV_SSSE3 void store128(std::uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Byte i of the lane of group k: b1 b0 b2 b1 of the group that starts at
// byte `first + 3k` of the vector.
ZV_SSSE3 __m128i spread_mask(int first) {
    const int f = first;
    return _mm_setr_epi8(static_cast<char>(f + 1), static_cast<char>(f), static_cast<char>(f + 2),
                         static_cast<char>(f + 1), static_cast<char>(f + 4), static_cast<char>(f + 3),
                         static_cast<char>(f + 5), static_cast<char>(f + 4), static_cast<char>(f + 7),
                         static_cast<char>(f + 6), static_cast<char>(f + 8), static_cast<char>(f + 7),
                         static_cast<char>(f + 10), static_cast<char>(f + 9), static_cast<char>(f + 11),
                         static_cast<char>(f + 10));
}

// Four groups, spread to lanes, to their 16 characters.
ZV_SSSE3 __m128i chars_of(__m128i lanes) {
    const __m128i hi = _mm_mulhi_epu16(_mm_and_si128(lanes, _mm_set1_epi32(0x0FC0FC00)),
                                       _mm_set1_epi32(0x04000040));
    const __m128i lo = _mm_mullo_epi16(_mm_and_si128(lanes, _mm_set1_epi32(0x003F03F0)),
                                       _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(hi, lo);
    const __m128i m63 = _mm_set1_epi8(63);
    return _mm_add_epi8(_mm_and_si128(_mm_add_epi8(values, m63), m63), _mm_set1_epi8(0x21));
}

// 16 characters to their four groups in the low 12 bytes; adds the
// characters outside the accepted range to `bad` (nonzero bytes).
ZV_SSSE3 __m128i bytes_of(__m128i chars, __m128i &bad) {
    const __m128i shifted = _mm_sub_epi8(chars, _mm_set1_epi8(0x20));
    bad = _mm_or_si128(bad, _mm_subs_epu8(shifted, _mm_set1_epi8(0x40)));
    const __m128i values = _mm_and_si128(shifted, _mm_set1_epi8(63));
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i joined = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    return _mm_shuffle_epi8(joined, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

ZV_SSSE3 void store96(std::uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(p + 8, &last, 4);
}

ZV_SSSE3 bool any_set(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF; }

// Encodes groups from byte i on (i a multiple of 3) to the end, n = 3 * groups.
ZV_SSSE3 void encode_rest128(const std::uint8_t *src, std::size_t n, std::size_t i, std::uint8_t *dst) {
    std::size_t o = i / 3 * 4;
    for (; i + 16 <= n; i += 12, o += 16) store128(dst + o, chars_of(_mm_shuffle_epi8(load128(src + i), spread_mask(0))));
    if (i == n) return;
    if (n >= 16) {
        // At most 5 groups remain: the 16 bytes that end the input hold them.
        const __m128i last = load128(src + n - 16);
        const std::size_t m = n / 3 * 4;
        if (n - i > 12) store128(dst + m - 20, chars_of(_mm_shuffle_epi8(last, spread_mask(1))));
        store128(dst + m - 16, chars_of(_mm_shuffle_epi8(last, spread_mask(4))));
        return;
    }
    for (; i < n; i += 3, o += 4) encode_one(src + i, dst + o);
}

// Decodes characters from i on (i a multiple of 4) to the end, m = 4 * groups.
ZV_SSSE3 std::size_t decode_rest128(const std::uint8_t *src, std::size_t m, std::size_t i, std::uint8_t *dst,
                                    __m128i bad) {
    const std::size_t n = m / 4 * 3;
    std::size_t o = i / 4 * 3;
    for (; i + 16 <= m && o + 16 <= n; i += 16, o += 12) store128(dst + o, bytes_of(load128(src + i), bad));
    for (; i + 16 <= m; i += 16, o += 12) store96(dst + o, bytes_of(load128(src + i), bad));
    if (i < m) {
        if (m >= 16) {
            store96(dst + n - 12, bytes_of(load128(src + m - 16), bad));
        } else {
            for (std::size_t k = i; k < m; ++k)
                bad = _mm_or_si128(bad, _mm_cvtsi32_si128(is_uu_char(src[k]) ? 0 : 1));
            for (; i < m; i += 4, o += 3) decode_one(src + i, dst + o);
        }
    }
    return any_set(bad) ? first_non_uu_char(src, m) : m;
}

ZV_AVX2 __m256i chars_of(__m256i lanes) {
    const __m256i hi = _mm256_mulhi_epu16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x0FC0FC00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i lo = _mm256_mullo_epi16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x003F03F0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(hi, lo);
    const __m256i m63 = _mm256_set1_epi8(63);
    return _mm256_add_epi8(_mm256_and_si256(_mm256_add_epi8(values, m63), m63), _mm256_set1_epi8(0x21));
}

ZV_AVX2 __m256i bytes_of(__m256i chars, __m256i &bad) {
    const __m256i shifted = _mm256_sub_epi8(chars, _mm256_set1_epi8(0x20));
    bad = _mm256_or_si256(bad, _mm256_subs_epu8(shifted, _mm256_set1_epi8(0x40)));
    const __m256i values = _mm256_and_si256(shifted, _mm256_set1_epi8(63));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i joined = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i lanes = _mm256_shuffle_epi8(
        joined, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

ZV_AVX2 __m256i load256(const std::uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
ZV_AVX2 void store256(std::uint8_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// Eight groups from p[0 .. 12) and p[12 .. 24), spread to lanes; reads p[0 .. 28).
ZV_AVX2 __m256i spread8(const std::uint8_t *p) {
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(load128(p)), load128(p + 12), 1);
    const __m128i mask = spread_mask(0);
    return _mm256_shuffle_epi8(both, _mm256_broadcastsi128_si256(mask));
}

}  // namespace

ZV_REALIGN __attribute__((target("ssse3"))) void encode_groups_ssse3(const std::uint8_t *source, std::size_t groups,
                                                                    std::uint8_t *target) noexcept {
    encode_rest128(source, 3 * groups, 0, target);
}

ZV_REALIGN __attribute__((target("ssse3"))) std::size_t
decode_groups_ssse3(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    return decode_rest128(source, 4 * groups, 0, target, _mm_setzero_si128());
}

ZV_REALIGN __attribute__((target("avx2"))) void encode_groups_avx2(const std::uint8_t *source, std::size_t groups,
                                                                  std::uint8_t *target) noexcept {
    const std::size_t n = 3 * groups;
    std::size_t i = 0, o = 0;
    for (; i + 4 * 24 + 4 <= n; i += 4 * 24, o += 4 * 32) {
        const __m256i a = chars_of(spread8(source + i)), b = chars_of(spread8(source + i + 24));
        const __m256i c = chars_of(spread8(source + i + 48)), d = chars_of(spread8(source + i + 72));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + o), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + o + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + o + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + o + 96), d);
    }
    for (; i + 28 <= n; i += 24, o += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + o), chars_of(spread8(source + i)));
    encode_rest128(source, n, i, target);
}

ZV_REALIGN __attribute__((target("avx2"))) std::size_t
decode_groups_avx2(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    const std::size_t m = 4 * groups, n = 3 * groups;
    std::size_t i = 0, o = 0;
    __m256i bad = _mm256_setzero_si256();
    for (; i + 128 <= m && o + 4 * 24 + 8 <= n; i += 128, o += 96) {
        const __m256i a = bytes_of(load256(source + i), bad), b = bytes_of(load256(source + i + 32), bad);
        const __m256i c = bytes_of(load256(source + i + 64), bad), d = bytes_of(load256(source + i + 96), bad);
        store256(target + o, a);
        store256(target + o + 24, b);
        store256(target + o + 48, c);
        store256(target + o + 72, d);
    }
    for (; i + 32 <= m && o + 32 <= n; i += 32, o += 24) store256(target + o, bytes_of(load256(source + i), bad));
    const __m128i folded = _mm_or_si128(_mm256_castsi256_si128(bad), _mm256_extracti128_si256(bad, 1));
    return decode_rest128(source, m, i, target, folded);
}

#else

void encode_groups_ssse3(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    encode_groups_portable(source, groups, target);
}
void encode_groups_avx2(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    encode_groups_portable(source, groups, target);
}
std::size_t decode_groups_ssse3(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    return decode_groups_portable(source, groups, target);
}
std::size_t decode_groups_avx2(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    return decode_groups_portable(source, groups, target);
}

#endif

}  // namespace zorvek::core
