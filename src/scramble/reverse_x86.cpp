// Block reversal with byte shuffles (SSSE3 pshufb), for every block size
// from 2 to 17.
//
// For block size b the buffer is taken in chunks of lcm(b, 16) bytes, which
// hold whole blocks and whole vectors.  A byte moves by less than b <= 17
// places, so each output vector of a chunk is gathered from the source
// vectors just before it, at it and just after it: three shuffles with
// constant masks (0x80 lanes give zero) and two ORs.  The bytes left after
// the last whole chunk are reversed block by block with scalar code.
#include "core.h"
#include "x86/cpu.h"

#include <array>
#include <cstdint>

#if ZV_X86
#include <immintrin.h>
#endif

namespace zorvek::core {

#if ZV_X86
namespace {

constexpr unsigned gcd(unsigned a, unsigned b) { return b == 0 ? a : gcd(b, a % b); }
constexpr unsigned vectors_per_chunk(unsigned b) { return b / gcd(b, 16); }

constexpr unsigned kMinBlock = 2, kMaxBlock = 17;

constexpr unsigned total_vectors() {
    unsigned n = 0;
    for (unsigned b = kMinBlock; b <= kMaxBlock; ++b) n += vectors_per_chunk(b);
    return n;
}

// Three masks (from the previous, the same and the next source vector) for
// every output vector of every block size's chunk, laid end to end.
struct Masks {
    std::array<std::uint8_t, total_vectors() * 48> bytes{};
    std::array<unsigned, kMaxBlock + 1> first{};  // first vector of block size b
};

constexpr Masks make_masks() {
    Masks m{};
    unsigned v = 0;
    for (unsigned b = kMinBlock; b <= kMaxBlock; ++b) {
        m.first[b] = v;
        const unsigned count = vectors_per_chunk(b);
        for (unsigned j = 0; j < count; ++j, ++v)
            for (unsigned lane = 0; lane < 16; ++lane) {
                const unsigned p = 16 * j + lane;
                const unsigned start = p / b * b;
                const unsigned q = start + (start + b - 1) - p;  // where p's byte comes from
                const int from = static_cast<int>(q / 16) - static_cast<int>(j);  // -1, 0 or 1
                for (int s = -1; s <= 1; ++s)
                    m.bytes[v * 48 + static_cast<unsigned>(s + 1) * 16 + lane] =
                        static_cast<std::uint8_t>(s == from ? q % 16 : 0x80);
            }
    }
    return m;
}

constexpr Masks kMasks = make_masks();

__attribute__((target("ssse3"))) inline __m128i load(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

}  // namespace

ZV_REALIGN __attribute__((target("ssse3"))) void
reverse_blocks_ssse3(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    if (block < kMinBlock || block > kMaxBlock) return reverse_blocks_portable(buffer, length, block);
    const unsigned count = vectors_per_chunk(block);
    const std::size_t chunk = 16u * count;
    const std::uint8_t *masks = kMasks.bytes.data() + kMasks.first[block] * 48u;
    std::uint8_t *p = buffer;
    std::size_t left = length;
    if (count == 1) {
        // The block size divides 16: one shuffle per vector.
        const __m128i m = load(masks + 16);
        for (; left >= 64; p += 64, left -= 64) {
            const __m128i a = load(p), b = load(p + 16), c = load(p + 32), d = load(p + 48);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_shuffle_epi8(a, m));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), _mm_shuffle_epi8(b, m));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 32), _mm_shuffle_epi8(c, m));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 48), _mm_shuffle_epi8(d, m));
        }
        for (; left >= 16; p += 16, left -= 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_shuffle_epi8(load(p), m));
    } else {
        for (; left >= chunk; p += chunk, left -= chunk) {
            // Every source vector is read before the output vector before
            // it is stored, so the work is in place.
            __m128i prev = _mm_setzero_si128(), cur = load(p);
            const std::uint8_t *m = masks;
            for (unsigned j = 0; j < count; ++j, m += 48) {
                const __m128i next = j + 1 < count ? load(p + 16 * (j + 1)) : _mm_setzero_si128();
                const __m128i out = _mm_or_si128(
                    _mm_or_si128(_mm_shuffle_epi8(prev, load(m)), _mm_shuffle_epi8(cur, load(m + 16))),
                    _mm_shuffle_epi8(next, load(m + 32)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * j), out);
                prev = cur;
                cur = next;
            }
        }
    }
    reverse_blocks_portable(p, left, block);
}

#else

void reverse_blocks_ssse3(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    reverse_blocks_portable(buffer, length, block);
}

#endif

}  // namespace zorvek::core
