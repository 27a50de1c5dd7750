// SPDX-License-Identifier: MIT
// Block reversal with byte shuffles (SSSE3 pshufb; AVX2 vpshufb on both
// 128-bit lanes), for every block size from 2 to 17.
//
// For block size b the buffer is taken in chunks of lcm(b, 16) bytes, which
// hold whole blocks and whole vectors.  A byte moves by less than b <= 17
// places, so each output vector of a chunk is gathered from the source
// vectors just before it, at it and just after it: three shuffles with
// constant masks (0x80 lanes give zero) and two ORs.  The bytes left after
// the last whole chunk are reversed block by block with scalar code.
//
// The AVX2 form takes chunks of lcm(b, 32) bytes in 32-byte vectors.  Its
// shuffles stay inside 128-bit lanes, so each lane sees the 16 source bytes
// before it, its own and the 16 after it: for output vector J those are the
// source vectors J - 1 and J, and J and J + 1, with their lanes paired
// across (vperm2i128).  The bytes after its last whole chunk go to the
// SSSE3 form.
//
// Its chunks start on a 32-byte boundary where one starts a block: from a
// buffer at any other address every second 32-byte load and store would
// straddle two cache lines (hosts whose allocator gives 8-byte alignment,
// such as the Windows C runtime's, see that all the time).  The blocks
// before that boundary, fewer than 32 of them, are reversed first in 16-byte
// vectors with the SSSE3 masks, the last of them cut short with a blend.
#include "core.h"
#include "x86/cpu.h"

#include <algorithm>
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
// Vectors of W bytes in a chunk of lcm(b, W) bytes.
constexpr unsigned vectors_per_chunk(unsigned b, unsigned w = 16) { return b / gcd(b, w); }

constexpr unsigned kMinBlock = 2, kMaxBlock = 17;

// Buffers from this length on have their chunks aligned (below).  Shorter
// ones stay in the first level cache, where straddling stores cost little,
// and a shift of the chunks moves bytes into the tail the SSSE3 form leaves
// to scalar code, which costs more (measured, with both hosts' allocators).
// Far more than the blocks before the boundary (under 32 * 17 bytes) and
// the 16 bytes read after them.
constexpr std::size_t kAlignFrom = 32768;

constexpr unsigned total_vectors(unsigned w) {
    unsigned n = 0;
    for (unsigned b = kMinBlock; b <= kMaxBlock; ++b) n += vectors_per_chunk(b, w);
    return n;
}

// Three masks (from the previous, the same and the next source 16 bytes of
// each lane) for every output vector of every block size's chunk, laid end
// to end, for vectors of W bytes.
template <unsigned W>
struct Masks {
    alignas(W) std::array<std::uint8_t, total_vectors(W) * 3 * W> bytes{};
    std::array<unsigned, kMaxBlock + 1> first{};  // first vector of block size b
    std::array<unsigned, kMaxBlock + 1> chunk_bytes{};  // lcm(b, W)
    // Whether an output vector takes bytes from the previous / next 16 bytes.
    std::array<bool, total_vectors(W)> uses_prev{}, uses_next{};
};

template <unsigned W>
constexpr Masks<W> make_masks() {
    Masks<W> m{};
    unsigned v = 0;
    for (unsigned b = kMinBlock; b <= kMaxBlock; ++b) {
        m.first[b] = v;
        const unsigned count = vectors_per_chunk(b, W);
        m.chunk_bytes[b] = W * count;
        for (unsigned j = 0; j < count; ++j, ++v)
            for (unsigned lane = 0; lane < W; ++lane) {
                const unsigned p = W * j + lane;
                const unsigned start = p / b * b;
                const unsigned q = start + (start + b - 1) - p;  // where p's byte comes from
                const int from = static_cast<int>(q / 16) - static_cast<int>(p / 16);  // -1, 0 or 1
                for (int s = -1; s <= 1; ++s)
                    m.bytes[(v * 3 + static_cast<unsigned>(s + 1)) * W + lane] =
                        static_cast<std::uint8_t>(s == from ? q % 16 : 0x80);
                if (from < 0) m.uses_prev[v] = true;
                if (from > 0) m.uses_next[v] = true;
            }
    }
    return m;
}

constexpr Masks<16> kMasks = make_masks<16>();
constexpr Masks<32> kMasks32 = make_masks<32>();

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

// Reverses the blocks of the whole chunks in `length` bytes from p; returns
// the end of the last.
// The bytes of fewer than one chunk (length < chunk_bytes[block]), from
// kShortFrom bytes on (below that the scalar swaps cost less).  Their whole
// blocks go in 16-byte vectors with the chunk's masks, straight from and to
// the buffer; the vectors never reach past the whole blocks: the last, cut
// short, is loaded as the 16 bytes that end with them and moved down, and
// stored as the 16 bytes that end with them, made from it and the output
// vector before.  Then the shortened last block with scalar code.
constexpr std::size_t kShortFrom = 16;

// 16 bytes from kSlide + 16 + k move a vector down by k lanes, from
// kSlide + 16 - k up by k lanes (with pshufb), filling with zeros.
alignas(16) constexpr std::uint8_t kSlide[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

__attribute__((target("ssse3"))) void
short_blocks(std::uint8_t *buffer, std::size_t length, unsigned block) {
    const std::size_t whole = length - length % block;
    if (whole < 16) {
        reverse_blocks_portable(buffer, length, block);
        return;
    }
    const std::size_t full = whole / 16 * 16, cut = whole - full;  // cut < 16 bytes after `full`
    const std::uint8_t *m = kMasks.bytes.data() + kMasks.first[block] * 48;
    __m128i prev = _mm_setzero_si128(), cur = load(buffer), out = _mm_setzero_si128();
    for (std::size_t at = 0; at < whole; at += 16, m += 48) {
        const __m128i last = out;
        // The source vector after this one: whole, cut short, or none.
        __m128i next = _mm_setzero_si128();
        if (at + 32 <= whole)
            next = load(buffer + at + 16);
        else if (at + 16 < whole)
            next = _mm_shuffle_epi8(load(buffer + whole - 16), load(kSlide + 32 - cut));
        out = _mm_shuffle_epi8(cur, load(m + 16));
        out = _mm_or_si128(out, _mm_shuffle_epi8(prev, load(m)));
        out = _mm_or_si128(out, _mm_shuffle_epi8(next, load(m + 32)));
        if (at + 16 <= whole) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(buffer + at), out);
        } else {
            // The 16 bytes before `whole`: the end of the vector before, then this one's start.
            const __m128i tail = _mm_or_si128(_mm_shuffle_epi8(last, load(kSlide + 16 + cut)),
                                              _mm_shuffle_epi8(out, load(kSlide + cut)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(buffer + whole - 16), tail);
        }
        prev = cur;
        cur = next;
    }
    std::reverse(buffer + whole, buffer + length);
}

template <unsigned B>
__attribute__((target("ssse3"))) std::uint8_t *chunks(std::uint8_t *p, std::size_t length) {
    constexpr unsigned vectors = vectors_per_chunk(B);
    for (std::size_t count = length / (16 * vectors); count > 0; --count, p += 16 * vectors)
        chunk<B>(p, std::make_integer_sequence<unsigned, vectors>{});
    return p;
}

__attribute__((target("avx2"), always_inline)) inline __m256i load32(const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// A source vector of a chunk of more than one vector, loaded once.  With the
// eight vector registers of 32-bit x86, GCC otherwise loads each source
// vector again for every use (it knows the bytes are still there), up to
// three times, which makes the loop wait on loads: about 1.5 times slower.
// The empty asm hides where the value came from, so it stays in a register.
__attribute__((target("avx2"), always_inline)) inline __m256i load32_once(const std::uint8_t *p) {
    __m256i v = load32(p);
#if defined(__i386__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

// Output vector J of a 32-byte chunk for block size B.  `prev` and `cur`
// hold source vectors J - 1 and J as they were before any store, `low` the
// lanes (J - 1 high, J low); vector J + 1 is loaded before J is stored.
template <unsigned B, unsigned J>
__attribute__((target("avx2"), always_inline)) inline void
put_vector32(std::uint8_t *p, __m256i &low, __m256i &cur) {
    constexpr unsigned count = vectors_per_chunk(B, 32);
    constexpr unsigned index = kMasks32.first[B] + J;
    __m256i next = _mm256_setzero_si256(), high;
    if constexpr (J + 1 < count) {
        next = load32_once(p + 32 * (J + 1));
        high = _mm256_permute2x128_si256(cur, next, 0x21);
    } else {
        high = _mm256_permute2x128_si256(cur, cur, 0x81);  // (J high, zero): nothing past the chunk
    }
    const std::uint8_t *m = kMasks32.bytes.data() + index * 96;
    __m256i out = _mm256_shuffle_epi8(cur, load32(m + 32));
    if constexpr (kMasks32.uses_prev[index]) out = _mm256_or_si256(out, _mm256_shuffle_epi8(low, load32(m)));
    if constexpr (kMasks32.uses_next[index]) out = _mm256_or_si256(out, _mm256_shuffle_epi8(high, load32(m + 64)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32 * J), out);
    low = high;
    cur = next;
}

template <unsigned B, unsigned... J>
__attribute__((target("avx2"), always_inline)) inline void
chunk32(std::uint8_t *p, std::integer_sequence<unsigned, J...>) {
    __m256i cur = sizeof...(J) > 1 ? load32_once(p) : load32(p);
    // (zero, vector 0 low): a chunk starts a block, so nothing comes from before it.
    __m256i low = _mm256_permute2x128_si256(cur, cur, 0x08);
    (put_vector32<B, J>(p, low, cur), ...);
}

// The number of whole blocks of B bytes from p to the first 32-byte boundary
// that starts a block: the k < 32 / gcd(B, 32) with p + k * B on a
// boundary, or 0 where no such boundary exists (p not a multiple of
// gcd(B, 32)).
template <unsigned B>
constexpr std::size_t blocks_to_boundary(std::uintptr_t p) {
    constexpr unsigned g = gcd(B, 32), period = 32 / g;
    constexpr unsigned inverse = [] {  // of B / g modulo 32 / g
        unsigned i = 1;
        while ((B / g) * i % period != 1 % period) ++i;
        return i;
    }();
    if (p % g != 0) return 0;
    const std::size_t gap = (32 - p % 32) % 32 / g;
    return gap * inverse % period;
}

// Reverses the whole blocks in the first `bytes` bytes from p (a multiple
// of B); at least 16 more bytes follow them, which are read, and the last
// vector's bytes after the blocks stored back as they were.
template <unsigned B>
__attribute__((target("avx2"))) void head_blocks(std::uint8_t *p, std::size_t bytes) {
    // 0 in the lanes below i, 0xff from there on: 16 bytes from kKeep + 16 - i.
    alignas(32) static constexpr std::uint8_t kKeep[32] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    constexpr unsigned vectors = vectors_per_chunk(B);
    const std::uint8_t *const first = kMasks.bytes.data() + kMasks.first[B] * 48;
    const std::uint8_t *m = first;
    __m128i prev = _mm_setzero_si128(), cur = load(p);
    std::size_t at = 0;
    for (; at + 16 <= bytes; at += 16) {
        const __m128i next = load(p + at + 16);
        __m128i out = _mm_shuffle_epi8(cur, load(m + 16));
        out = _mm_or_si128(out, _mm_shuffle_epi8(prev, load(m)));
        out = _mm_or_si128(out, _mm_shuffle_epi8(next, load(m + 32)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + at), out);
        prev = cur;
        cur = next;
        m = m + 48 == first + 48 * vectors ? first : m + 48;
    }
    if (at == bytes) return;
    // The blocks end inside this vector, so their bytes come from it and the
    // one before; the lanes after them keep what they hold.
    const std::size_t ending = bytes - at;
    __m128i out = _mm_or_si128(_mm_shuffle_epi8(cur, load(m + 16)), _mm_shuffle_epi8(prev, load(m)));
    out = _mm_blendv_epi8(out, cur, load(kKeep + 16 - ending));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + at), out);
}

template <unsigned B>
__attribute__((target("avx2"))) std::uint8_t *chunks32(std::uint8_t *p, std::size_t length) {
    constexpr unsigned vectors = vectors_per_chunk(B, 32);
    if (length >= kAlignFrom) {
        const std::size_t head = B * blocks_to_boundary<B>(reinterpret_cast<std::uintptr_t>(p));
        head_blocks<B>(p, head);
        p += head;
        length -= head;
    }
    for (std::size_t count = length / (32 * vectors); count > 0; --count, p += 32 * vectors)
        chunk32<B>(p, std::make_integer_sequence<unsigned, vectors>{});
    return p;
}

}  // namespace

// Every block size from kMinBlock to kMaxBlock, for the forms' switches
// (each case a template instance compiled with its form's target).
#define ZV_EACH_BLOCK(X) \
    X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17)
static_assert(kMinBlock == 2 && kMaxBlock == 17, "ZV_EACH_BLOCK lists every block size");

__attribute__((target("ssse3"))) void
reverse_blocks_ssse3(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    if (block < kMinBlock || block > kMaxBlock) return reverse_blocks_portable(buffer, length, block);
    if (length < kShortFrom) return reverse_blocks_portable(buffer, length, block);
    std::uint8_t *p = buffer;
    if (length >= kMasks.chunk_bytes[block]) switch (block) {
#define ZV_BLOCK(b) \
    case b: p = chunks<b>(p, length); break;
        ZV_EACH_BLOCK(ZV_BLOCK)
#undef ZV_BLOCK
    }
    // Less than one chunk is left: whole blocks, then a shortened one.
    const std::size_t rest = length - static_cast<std::size_t>(p - buffer);
    if (rest < kShortFrom) return reverse_blocks_portable(p, rest, block);
    short_blocks(p, rest, block);
}

__attribute__((target("avx2"))) void
reverse_blocks_avx2(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    if (block < kMinBlock || block > kMaxBlock) return reverse_blocks_portable(buffer, length, block);
    // Less than one chunk: the SSSE3 form's shorter chunks, or bytes.
    if (length < kMasks32.chunk_bytes[block]) return reverse_blocks_ssse3(buffer, length, block);
    std::uint8_t *p = buffer;
    switch (block) {
#define ZV_BLOCK(b) \
    case b: p = chunks32<b>(p, length); break;
        ZV_EACH_BLOCK(ZV_BLOCK)
#undef ZV_BLOCK
    }
    // Whole 32-byte chunks end on a block boundary: the rest is blocks too.
    reverse_blocks_ssse3(p, length - static_cast<std::size_t>(p - buffer), block);
}

#undef ZV_EACH_BLOCK

#else

void reverse_blocks_ssse3(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    reverse_blocks_portable(buffer, length, block);
}

void reverse_blocks_avx2(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    reverse_blocks_portable(buffer, length, block);
}

#endif

}  // namespace zorvek::core
