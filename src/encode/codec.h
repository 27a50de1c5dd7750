// SPDX-License-Identifier: MIT
// The whole-buffer forms of the printable encoding and how one is chosen.
// Each kernel exists in a portable form and in processor-specific forms
// (encode_x86.cpp); its selector (dispatch.h) maps a set of processor
// features to the form that runs.
#ifndef ZORVEK32_SRC_ENCODE_CODEC_H
#define ZORVEK32_SRC_ENCODE_CODEC_H

#include "core.h"
#include "x86/cpu.h"

#include <cstddef>
#include <cstdint>

namespace zorvek::core {

using EncodeGroupsFn = void (*)(const std::uint8_t *, std::size_t, std::uint8_t *) noexcept;
using DecodeGroupsFn = std::size_t (*)(const std::uint8_t *, std::size_t, std::uint8_t *) noexcept;

void encode_groups_portable(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept;
void encode_groups_ssse3(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept;
void encode_groups_avx2(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept;

std::size_t decode_groups_portable(const std::uint8_t *source, std::size_t groups,
                                   std::uint8_t *target) noexcept;
std::size_t decode_groups_ssse3(const std::uint8_t *source, std::size_t groups,
                                std::uint8_t *target) noexcept;
std::size_t decode_groups_avx2(const std::uint8_t *source, std::size_t groups,
                               std::uint8_t *target) noexcept;

// One group, inline for the loops of the whole-buffer forms; the exported
// group functions are these.
constexpr std::uint8_t char_of(unsigned value) noexcept {
    return static_cast<std::uint8_t>(value == 0 ? 0x60 : value + 0x20);
}
constexpr unsigned value_of(std::uint8_t c) noexcept { return (c - 0x20u) & 0x3Fu; }

inline void encode_one(const std::uint8_t source[3], std::uint8_t target[4]) noexcept {
    const unsigned b0 = source[0], b1 = source[1], b2 = source[2];
    target[0] = char_of(b0 >> 2);
    target[1] = char_of(((b0 & 0x03u) << 4) | (b1 >> 4));
    target[2] = char_of(((b1 & 0x0Fu) << 2) | (b2 >> 6));
    target[3] = char_of(b2 & 0x3Fu);
}

inline void decode_one(const std::uint8_t source[4], std::uint8_t target[3]) noexcept {
    const unsigned g0 = value_of(source[0]), g1 = value_of(source[1]), g2 = value_of(source[2]),
                   g3 = value_of(source[3]);
    target[0] = static_cast<std::uint8_t>((g0 << 2) | (g1 >> 4));
    target[1] = static_cast<std::uint8_t>(((g1 & 0x0Fu) << 4) | (g2 >> 2));
    target[2] = static_cast<std::uint8_t>(((g2 & 0x03u) << 6) | g3);
}

// Whether c is a character uudecode accepts: 0x20 (space) to 0x60 ('`').
constexpr bool is_uu_char(std::uint8_t c) noexcept { return static_cast<std::uint8_t>(c - 0x20u) <= 0x40u; }

// The index of the first character of source[0 .. n) that is_uu_char
// refuses, or n.
inline std::size_t first_non_uu_char(const std::uint8_t *source, std::size_t n) noexcept {
    std::size_t i = 0;
    while (i < n && is_uu_char(source[i])) ++i;
    return i;
}

}  // namespace zorvek::core

#endif
