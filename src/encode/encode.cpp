// SPDX-License-Identifier: MIT
// Three bytes to four printable characters and back, the uuencode mapping
// with the value 0 written as '`'.
#include "codec.h"
#include "zorvek32.h"

#include <bit>
#include <cstring>

namespace zorvek::core {

namespace {

// Four bytes as a little-endian number (byte i in bits 8i..8i+7) and back,
// on every machine.
inline std::uint32_t load_le32(const std::uint8_t *p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void store_le(std::uint8_t *p, std::uint32_t v, std::size_t bytes) noexcept {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, bytes);
}

}  // namespace

// One group at a time, as the exported calls take it: the same mapping as
// encode_one and decode_one, on the four values side by side in one word
// (one byte each): 26 and 21 instructions on x86-64 with the return.  In a
// loop of calls each instruction shows (about 0.15 ns a call here), and the
// call itself is most of what a group costs.
void encode_group(const std::uint8_t source[3], std::uint8_t target[4]) noexcept {
    const std::uint32_t x = std::uint32_t{source[0]} << 16 | std::uint32_t{source[1]} << 8 | source[2];
    // The 6-bit values, the first in the low byte.
    const std::uint32_t v = x >> 18 | (x >> 4 & 0x3F00u) | (x << 10 & 0x3F0000u) | (x << 24 & 0x3F000000u);
    // char_of in each byte: ((value - 1) mod 64) + 0x21, which is
    // value + 0x20 and 0x60 for 0; no byte carries.
    store_le(target, ((v + 0x3F3F3F3Fu) & 0x3F3F3F3Fu) + 0x21212121u, 4);
}

void decode_group(const std::uint8_t source[4], std::uint8_t target[3]) noexcept {
    // The characters as a big-endian word, the first in the high byte;
    // value_of in each byte: (c - 0x20) & 0x3F is c & 0x3F with bit 5
    // flipped, and the masks below drop the two high bits.
    const std::uint32_t u = __builtin_bswap32(load_le32(source)) ^ 0x20202020u;
    // Pairs of values into 12 bits in each half, then the halves together:
    // the three bytes, the first in bits 16..23.
    const std::uint32_t t = (u & 0x003F003Fu) | (u >> 2 & 0x0FC00FC0u);
    const std::uint32_t x = (t & 0xFFFu) | (t >> 4 & 0xFFF000u);
    store_le(target, __builtin_bswap32(x << 8), 3);
}

}  // namespace zorvek::core

extern "C" ZV_ENTRY ZORVEK_API int32_t ZORVEK_CALL Binary3toASCII4(const uint8_t *source,
                                                          uint8_t *target) {
    zorvek::core::encode_group(source, target);
    return 0;
}

extern "C" ZV_ENTRY ZORVEK_API int32_t ZORVEK_CALL ASCII4toBinary3(const uint8_t *source,
                                                          uint8_t *target) {
    zorvek::core::decode_group(source, target);
    return 0;
}
