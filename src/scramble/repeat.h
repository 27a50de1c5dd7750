// SPDX-License-Identifier: MIT
// Repeating a short pattern into a longer stretch of memory, for the key
// stream and the XOR strip.
#ifndef ZORVEK32_SRC_SCRAMBLE_REPEAT_H
#define ZORVEK32_SRC_SCRAMBLE_REPEAT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorvek::core {

// Copies n bytes from src to dst (not overlapping) in 16-byte pieces the
// compiler writes out inline: these copies are short and many, and a call
// into the C runtime's memcpy costs more than they do in some hosts (the
// DLL under Wine).
inline void copy_pieces(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) {
    if (n < 16) {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
        return;
    }
    for (std::size_t i = 0; i + 16 < n; i += 16) __builtin_memcpy(dst + i, src + i, 16);
    __builtin_memcpy(dst + n - 16, src + n - 16, 16);
}

// Writes `count` bytes of `pattern` repeated with period `period` (from its
// start) to `out`: one copy, then doubling what is already there.
inline void repeat(std::uint8_t *out, std::size_t count, const std::uint8_t *pattern,
                   std::size_t period) {
    std::size_t have = std::min(count, period);
    copy_pieces(out, pattern, have);
    while (have < count) {
        const std::size_t n = std::min(have, count - have);
        copy_pieces(out + have, out, n);
        have += n;
    }
}

// Patterns shorter than this are repeated into a strip of whole periods at
// least this long (on the stack, below 2 * kPatternStrip bytes), so that the
// XOR runs over long stretches.
inline constexpr std::size_t kPatternStrip = 1024;

// The strip costs a copy of itself, which the shorter runs of a pattern of
// kStripAlways bytes or more only repay over a long buffer (measured: a key
// stream of 777 bytes over 4 KiB takes half the time without a strip in the
// 32-bit DLL, a third less in the Linux module; over 64 KiB the strip wins).
inline constexpr std::size_t kStripAlways = 256;
inline constexpr std::size_t kStripLongFrom = 16384;

// The length of the stretch of pattern one XOR run covers over `length`
// more bytes: whole periods, at least kPatternStrip bytes unless the period
// itself is longer, or the period alone where a strip would not pay.
constexpr std::size_t pattern_strip(std::size_t period, std::size_t length) noexcept {
    if (period >= kPatternStrip || (period >= kStripAlways && length < kStripLongFrom)) return period;
    return period * ((kPatternStrip + period - 1) / period);
}

// The pattern laid over a buffer with XOR from `phase` on, written once for
// every form: `run(dst, src, n)` is the form's own XOR of n bytes.  Inlined
// into each form, so that the strip is built with that form's instructions.
template <typename Run>
[[gnu::always_inline]] inline void xor_pattern_with(Run run, std::uint8_t *buffer, std::size_t length,
                                                    const std::uint8_t *pattern, std::size_t period,
                                                    std::size_t phase) {
    // Up to the end of the first period; from there on the phase is 0.
    const std::size_t first = std::min(length, period - phase);
    run(buffer, pattern + phase, first);
    buffer += first;
    length -= first;
    if (length == 0) return;

    alignas(64) std::uint8_t strip_bytes[2 * kPatternStrip];
    const std::size_t strip = pattern_strip(period, length);
    if (strip != period) {
        repeat(strip_bytes, std::min(strip, length), pattern, period);
        pattern = strip_bytes;
    }
    for (std::size_t n; length > 0; buffer += n, length -= n) {
        n = std::min(length, strip);
        run(buffer, pattern, n);
    }
}

}  // namespace zorvek::core

#endif
