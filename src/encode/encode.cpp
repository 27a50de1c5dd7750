// SPDX-License-Identifier: MIT
// Three bytes to four printable characters and back, the uuencode mapping
// with the value 0 written as '`'.
#include "core.h"
#include "zorvek32.h"

namespace zorvek::core {
namespace {

constexpr std::uint8_t to_char(unsigned value) {
    return static_cast<std::uint8_t>(value == 0 ? 0x60 : value + 0x20);
}

constexpr unsigned to_value(std::uint8_t c) { return (c - 0x20u) & 0x3Fu; }

}  // namespace

void encode_group(const std::uint8_t source[3], std::uint8_t target[4]) noexcept {
    const unsigned b0 = source[0], b1 = source[1], b2 = source[2];
    target[0] = to_char(b0 >> 2);
    target[1] = to_char(((b0 & 0x03u) << 4) | (b1 >> 4));
    target[2] = to_char(((b1 & 0x0Fu) << 2) | (b2 >> 6));
    target[3] = to_char(b2 & 0x3Fu);
}

void decode_group(const std::uint8_t source[4], std::uint8_t target[3]) noexcept {
    const unsigned g0 = to_value(source[0]), g1 = to_value(source[1]),
                   g2 = to_value(source[2]), g3 = to_value(source[3]);
    target[0] = static_cast<std::uint8_t>((g0 << 2) | (g1 >> 4));
    target[1] = static_cast<std::uint8_t>(((g1 & 0x0Fu) << 4) | (g2 >> 2));
    target[2] = static_cast<std::uint8_t>(((g2 & 0x03u) << 6) | g3);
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
