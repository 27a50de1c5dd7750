// SPDX-License-Identifier: MIT
// The three key-driven scramblers: repeating-key XOR, key-stream XOR and
// block reversal.  Each works in place, keeps the length and is its own
// inverse.  The exported functions at the end narrow the 32-bit C arguments
// to the kernels.
#include "core.h"
#include "x86/cpu.h"
#include "zorvek32.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvek::core {

// Key-stream lengths, indexed by (key sum mod 50).  Buffers scrambled with
// EncryptSubstitutionBlock can only be restored by a build with these exact
// values in this order: never change them.
const std::int32_t StreamLengthTable[kStreamLengthCount] = {
    64,   4096, 97,   1000, 257,  3001, 128,  777,  2048, 199,
    511,  1531, 333,  2999, 80,   1024, 613,  3583, 150,  2500,
    719,  1777, 255,  4001, 431,  96,   1366, 887,  3210, 65,
    2222, 509,  1601, 300,  3777, 123,  999,  2731, 448,  1901,
    73,   3333, 640,  1279, 2600, 171,  3900, 555,  1151, 2047,
};

KeyInfo measure_key(const char *key) noexcept {
    const std::size_t length = std::strlen(key);
    return measure_key(reinterpret_cast<const std::uint8_t *>(key), length);
}

KeyInfo measure_key(const std::uint8_t *key, std::size_t length) noexcept {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += key[i];
    return {length, sum};
}

std::size_t stream_length(std::uint32_t key_sum) noexcept {
    return static_cast<std::size_t>(StreamLengthTable[key_sum % kStreamLengthCount]);
}

namespace {

// Writes `count` bytes of `pattern` repeated with period `period` (from its
// start) to `out`: one copy, then doubling what is already there.
inline void repeat(std::uint8_t *out, std::size_t count, const std::uint8_t *pattern,
                   std::size_t period) {
    std::size_t have = std::min(count, period);
    std::memcpy(out, pattern, have);
    while (have < count) {
        const std::size_t n = std::min(have, count - have);
        std::memcpy(out + have, out, n);
        have += n;
    }
}

// Periods below this are repeated into a strip of whole periods at least
// this long, on the stack, so that the XOR runs over long stretches.
constexpr std::size_t kStrip = 1024;

// Streams shorter than this are built byte by byte: the setup of the
// vector form would cost more.
constexpr std::size_t kShortStream = 64;

using XorBytes = void (*)(std::uint8_t *, const std::uint8_t *, std::size_t) noexcept;

// The XOR kernel for one call of `length` bytes.
inline XorBytes choose_xor(std::size_t length) {
#if ZV_IFUNC
    (void)length;
    return &xor_bytes;
#else
    return length >= cpu::kCpuCheckMin && cpu::has_avx2() ? &xor_bytes_avx2 : &xor_bytes_portable;
#endif
}

}  // namespace

void xor_bytes_portable(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    auto x16 = [&](std::size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at), _mm_xor_si128(a, b));
    };
    for (; i + 64 <= n; i += 64) {
        x16(i);
        x16(i + 16);
        x16(i + 32);
        x16(i + 48);
    }
    for (; i + 16 <= n; i += 16) x16(i);
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a ^= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i) dst[i] ^= src[i];
}

bool cpu_has_avx2() noexcept { return cpu::has_avx2(); }

void build_stream(std::uint8_t *stream, std::size_t count,
                  const std::uint8_t *key, KeyInfo info) noexcept {
    // stream[j] = K(j) ^ a(j), a(j) = S + K(0) + ... + K(j) mod 256.
    std::uint8_t a = static_cast<std::uint8_t>(info.sum);
    if (count < kShortStream) {
        for (std::size_t j = 0, k = 0; j < count; ++j) {
            a = static_cast<std::uint8_t>(a + key[k]);
            stream[j] = static_cast<std::uint8_t>(key[k] ^ a);
            if (++k == info.length) k = 0;
        }
        return;
    }
    // The repeated key, then a running byte sum over it.
    repeat(stream, count, key, info.length);
    std::size_t j = 0;
#if defined(__SSE2__)
    // Prefix sums of 16 bytes in four shifted adds; the carried sum goes
    // from one vector to the next as all 16 lanes of a broadcast.
    __m128i carry = _mm_set1_epi8(static_cast<char>(a));
    for (; j + 16 <= count; j += 16) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(stream + j));
        __m128i v = _mm_add_epi8(k, _mm_slli_si128(k, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(stream + j),
                         _mm_xor_si128(k, _mm_add_epi8(v, carry)));
        __m128i total = _mm_unpackhi_epi8(v, v);
        total = _mm_shufflehi_epi16(total, 0xFF);
        carry = _mm_add_epi8(carry, _mm_shuffle_epi32(total, 0xFF));
    }
    a = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; j < count; ++j) {
        a = static_cast<std::uint8_t>(a + stream[j]);
        stream[j] = static_cast<std::uint8_t>(stream[j] ^ a);
    }
}

void xor_pattern(std::uint8_t *buffer, std::size_t length,
                 const std::uint8_t *pattern, std::size_t period,
                 std::size_t phase) noexcept {
    const XorBytes xor_run = choose_xor(length);
    // Up to the end of the first period; from there on the phase is 0.
    const std::size_t first = std::min(length, period - phase);
    xor_run(buffer, pattern + phase, first);
    buffer += first;
    length -= first;
    if (length == 0) return;

    std::uint8_t strip_bytes[2 * kStrip];
    std::size_t strip = period;
    if (period < kStrip) {
        strip = period * ((kStrip + period - 1) / period);
        repeat(strip_bytes, std::min(strip, length), pattern, period);
        pattern = strip_bytes;
    }
    for (std::size_t n; length > 0; buffer += n, length -= n) {
        n = std::min(length, strip);
        xor_run(buffer, pattern, n);
    }
}

unsigned reversal_block_size(KeyInfo info) noexcept {
    return static_cast<unsigned>((info.sum + info.length) % 16) + 2;
}

void reverse_blocks_portable(std::uint8_t *buffer, std::size_t length,
                             unsigned block) noexcept {
    std::size_t at = 0;
    for (; at + block <= length; at += block) std::reverse(buffer + at, buffer + at + block);
    std::reverse(buffer + at, buffer + length);
}

bool cpu_has_ssse3() noexcept { return cpu::has_ssse3(); }

}  // namespace zorvek::core

#if ZV_IFUNC
// Bound once by the loader, which keeps the answer in its relocation table.
extern "C" {
using ZvXorKernel = void (*)(std::uint8_t *, const std::uint8_t *, std::size_t) noexcept;
ZV_NO_SANITIZE ZvXorKernel zorvek_resolve_xor_bytes(void) {
    return zorvek::cpu::has_avx2() ? &zorvek::core::xor_bytes_avx2 : &zorvek::core::xor_bytes_portable;
}
using ZvReverseKernel = void (*)(std::uint8_t *, std::size_t, unsigned) noexcept;
ZV_NO_SANITIZE ZvReverseKernel zorvek_resolve_reverse_blocks(void) {
    return zorvek::cpu::has_ssse3() ? &zorvek::core::reverse_blocks_ssse3
                                    : &zorvek::core::reverse_blocks_portable;
}
}
namespace zorvek::core {
void reverse_blocks(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept
    __attribute__((ifunc("zorvek_resolve_reverse_blocks")));
void xor_bytes(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept
    __attribute__((ifunc("zorvek_resolve_xor_bytes")));
}  // namespace zorvek::core
#else
namespace zorvek::core {
void reverse_blocks(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    if (length >= cpu::kCpuCheckMin && cpu::has_ssse3())
        return reverse_blocks_ssse3(buffer, length, block);
    reverse_blocks_portable(buffer, length, block);
}
void xor_bytes(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept {
    choose_xor(n)(dst, src, n);
}
}  // namespace zorvek::core
#endif

namespace {

// Scratch blocks come from the general allocator.  The compiler may drop a
// malloc/free pair whose block it sees unused, which would hide a refusal
// from the caller; the empty asm makes the block escape so the request
// always happens.
void *scratch_alloc(std::size_t size) noexcept {
    void *block = std::malloc(size);
#if defined(__GNUC__)
    __asm__ volatile("" : : "r"(block) : "memory");
#endif
    return block;
}

}  // namespace

using namespace zorvek;

extern "C" ZORVEK_API int32_t ZORVEK_CALL EncryptXORBlock(uint8_t *buffer,
                                                          int32_t length,
                                                          const char *key) {
    const core::KeyInfo info = core::measure_key(key);
    // An empty key has no bytes to repeat: the buffer stays as it is.
    if (length <= 0 || info.length == 0) return 0;
    core::xor_pattern(buffer, static_cast<std::size_t>(length),
                      reinterpret_cast<const std::uint8_t *>(key), info.length,
                      0);
    return 0;
}

extern "C" ZORVEK_API int32_t ZORVEK_CALL
EncryptSubstitutionBlock(uint8_t *buffer, int32_t length, const char *key) {
    const core::KeyInfo info = core::measure_key(key);
    // An empty key gives no stream: no scratch block, no change.
    if (info.length == 0) return 0;
    const std::size_t period = core::stream_length(info.sum);
    // The scratch block is taken before the length is looked at, so a
    // refusing allocator is reported even for an empty buffer.
    auto *stream = static_cast<std::uint8_t *>(scratch_alloc(period));
    if (stream == nullptr) return 1;
    if (length > 0) {
        const std::size_t n = static_cast<std::size_t>(length);
        // Only the part of the stream the buffer reaches is needed.
        const std::size_t used = std::min(n, period);
        core::build_stream(stream, used,
                           reinterpret_cast<const std::uint8_t *>(key), info);
        core::xor_pattern(buffer, n, stream, period, 0);
    }
    std::free(stream);
    return 0;
}

extern "C" ZORVEK_API int32_t ZORVEK_CALL
EncryptTranspositionBlock(uint8_t *buffer, int32_t length, const char *key) {
    // A negative length is a size no allocator grants on the module's home
    // platform; report it the same way everywhere rather than depend on the
    // allocator of the day.
    if (length < 0) return 1;
    if (length == 0) return 0;
    // The scratch block of `length` bytes is requested before the key is
    // read, so callers see 1 whenever memory is short.  The blocks are then
    // reversed in place, which leaves the same bytes.
    void *scratch = scratch_alloc(static_cast<std::size_t>(length));
    if (scratch == nullptr) return 1;
    const unsigned block = core::reversal_block_size(core::measure_key(key));
    core::reverse_blocks(buffer, static_cast<std::size_t>(length), block);
    std::free(scratch);
    return 0;
}
