// SPDX-License-Identifier: MIT
// The XOR loop of both XOR scramblers: a pattern of any period and phase
// laid over a buffer, and its inner loop, in their portable (SSE2) forms with
// the choice between those and the AVX2 forms (xor_x86.cpp).
#include "core.h"
#include "scramble/repeat.h"
#include "dispatch.h"
#include "x86/cpu.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvek::core {
namespace {

#if !ZV_IFUNC
// Calls of fewer bytes than this run the portable pattern form without
// asking for the processor's features.  Measured in the DLL, whose portable
// form has no vectors: the AVX2 form already wins at 64 bytes.
constexpr std::size_t kXorPatternFrom = 64;
#endif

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

bool cpu_has_avx2() noexcept {
    return selector::xor_bytes(cpu::read_features()) == &xor_bytes_avx2;
}

void xor_pattern_portable(std::uint8_t *buffer, std::size_t length, const std::uint8_t *pattern,
                          std::size_t period, std::size_t phase) noexcept {
    xor_pattern_with(&xor_bytes_portable, buffer, length, pattern, period, phase);
}

}  // namespace zorvek::core

#if ZV_IFUNC
// Bound once by the loader, which keeps the answer in its relocation table.
extern "C" {
ZV_NO_SANITIZE zorvek::core::XorBytesFn zorvek_resolve_xor_bytes(void) {
    return zorvek::core::selector::xor_bytes(zorvek::cpu::read_features());
}
ZV_NO_SANITIZE zorvek::core::XorPatternFn zorvek_resolve_xor_pattern(void) {
    return zorvek::core::selector::xor_pattern(zorvek::cpu::read_features());
}
}
namespace zorvek::core {
void xor_bytes(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept
    __attribute__((ifunc("zorvek_resolve_xor_bytes")));
void xor_pattern(std::uint8_t *buffer, std::size_t length, const std::uint8_t *pattern,
                 std::size_t period, std::size_t phase) noexcept
    __attribute__((ifunc("zorvek_resolve_xor_pattern")));
}  // namespace zorvek::core
#else
namespace zorvek::core {
void xor_bytes(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept {
    // Measured in the DLL: the AVX2 form wins from about 256 bytes on.
    selector::xor_bytes(cpu::call_features(n, 256))(dst, src, n);
}
void xor_pattern(std::uint8_t *buffer, std::size_t length, const std::uint8_t *pattern,
                 std::size_t period, std::size_t phase) noexcept {
    selector::xor_pattern(cpu::call_features(length, kXorPatternFrom))(buffer, length, pattern, period, phase);
}
}  // namespace zorvek::core
#endif
