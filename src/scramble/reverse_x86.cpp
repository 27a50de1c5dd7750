// SPDX-License-Identifier: MIT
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
#include <utility>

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
    // Whether an output vector takes bytes from the previous / next vector.
    std::array<bool, total_vectors()> uses_prev{}, uses_next{};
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
                if (from < 0) m.uses_prev[v] = true;
                if (from > 0) m.uses_next[v] = true;
            }
    }
    return m;
}

constexpr Masks kMasks = make_masks();

__attribute__((target("ssse3"), always_inline)) inline __m128i load(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Output vector J of a chunk for block size B.  `prev`, `cur` and `next`
// hold the source vectors J - 1, J and J + 1 as they were before any store:
// each source vector is loaded before the output vector before it is
// stored, so the work is in place.  Shuffles of neighbours that give nothing
// are left out.
template <unsigned B, unsigned J>
__attribute__((target("ssse3"), always_inline)) inline void
put_vector(std::uint8_t *p, __m128i &prev, __m128i &cur, __m128i &next) {
    constexpr unsigned index = kMasks.first[B] + J;
    if constexpr (J + 1 < vectors_per_chunk(B)) next = load(p + 16 * (J + 1));
    const std::uint8_t *m = kMasks.bytes.data() + index * 48;
    __m128i out = _mm_shuffle_epi8(cur, load(m + 16));
    if constexpr (kMasks.uses_prev[index]) out = _mm_or_si128(out, _mm_shuffle_epi8(prev, load(m)));
    if constexpr (kMasks.uses_next[index]) out = _mm_or_si128(out, _mm_shuffle_epi8(next, load(m + 32)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * J), out);
    prev = cur;
    cur = next;
}

template <unsigned B, unsigned... J>
__attribute__((target("ssse3"), always_inline)) inline void
chunk(std::uint8_t *p, std::integer_sequence<unsigned, J...>) {
    __m128i prev = _mm_setzero_si128(), cur = load(p), next = _mm_setzero_si128();
    (put_vector<B, J>(p, prev, cur, next), ...);
}

// Reverses the blocks of `chunks` whole chunks from p; returns the end.
template <unsigned B>
__attribute__((target("ssse3"))) std::uint8_t *chunks(std::uint8_t *p, std::size_t count) {
    constexpr unsigned vectors = vectors_per_chunk(B);
    for (; count > 0; --count, p += 16 * vectors)
        chunk<B>(p, std::make_integer_sequence<unsigned, vectors>{});
    return p;
}

}  // namespace

__attribute__((target("ssse3"))) void
reverse_blocks_ssse3(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    if (block < kMinBlock || block > kMaxBlock) return reverse_blocks_portable(buffer, length, block);
    const std::size_t chunk_bytes = 16u * vectors_per_chunk(block);
    const std::size_t count = length / chunk_bytes;
    std::uint8_t *p = buffer;
    switch (block) {
#define ZV_BLOCK(b) \
    case b: p = chunks<b>(p, count); break;
        ZV_BLOCK(2) ZV_BLOCK(3) ZV_BLOCK(4) ZV_BLOCK(5) ZV_BLOCK(6) ZV_BLOCK(7) ZV_BLOCK(8) ZV_BLOCK(9)
        ZV_BLOCK(10) ZV_BLOCK(11) ZV_BLOCK(12) ZV_BLOCK(13) ZV_BLOCK(14) ZV_BLOCK(15) ZV_BLOCK(16)
        ZV_BLOCK(17)
#undef ZV_BLOCK
    }
    reverse_blocks_portable(p, length - (p - buffer), block);
}

#else

void reverse_blocks_ssse3(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    reverse_blocks_portable(buffer, length, block);
}

#endif

}  // namespace zorvek::core
