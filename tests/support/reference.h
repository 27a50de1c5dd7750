// SPDX-License-Identifier: MIT
// Plain, obviously correct versions of every operation, written for the
// tests to compare the module with.  Slow on purpose: one byte at a time,
// with the divisions and branches the definitions use.
#ifndef ZORVEK32_TESTS_REFERENCE_H
#define ZORVEK32_TESTS_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zt::ref {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t key_sum(const std::string &key) {
    std::uint32_t s = 0;
    for (unsigned char c : key) s += c;
    return s;
}

inline void xor_block(Bytes &buf, const std::string &key) {
    if (key.empty()) return;
    for (std::size_t j = 0; j < buf.size(); ++j)
        buf[j] ^= static_cast<std::uint8_t>(key[j % key.size()]);
}

// `table` is the 50-entry stream-length table.
inline void substitution_block(Bytes &buf, const std::string &key,
                               const std::int32_t *table) {
    if (key.empty()) return;
    const std::uint32_t s = key_sum(key);
    const std::size_t n = static_cast<std::size_t>(table[s % 50]);
    Bytes stream(n);
    std::uint8_t a = static_cast<std::uint8_t>(s % 256);
    for (std::size_t j = 0; j < n; ++j) {
        const auto k = static_cast<std::uint8_t>(key[j % key.size()]);
        a = static_cast<std::uint8_t>(a + k);
        stream[j] = static_cast<std::uint8_t>(k ^ a);
    }
    for (std::size_t j = 0; j < buf.size(); ++j) buf[j] ^= stream[j % n];
}

inline unsigned transposition_block_size(const std::string &key) {
    return (key_sum(key) + static_cast<std::uint32_t>(key.size())) % 16 + 2;
}

inline void transposition_block(Bytes &buf, const std::string &key) {
    const std::size_t b = transposition_block_size(key);
    for (std::size_t at = 0; at < buf.size(); at += b)
        std::reverse(buf.begin() + static_cast<std::ptrdiff_t>(at),
                     buf.begin() + static_cast<std::ptrdiff_t>(std::min(at + b, buf.size())));
}

// CRC-16/ARC one bit at a time, without a table.
inline std::uint32_t crc16_bitwise(const std::uint8_t *data, std::size_t n) {
    std::uint32_t reg = 0;
    for (std::size_t i = 0; i < n; ++i) {
        reg ^= data[i];
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xA001 : reg >> 1;
    }
    return reg;
}

// The printable encoding through its 24-bit value: the three bytes high bit
// first, cut into four 6-bit values; 0 is written as '`', g as g + 0x20.
inline void encode_group(const std::uint8_t in[3], std::uint8_t out[4]) {
    const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t g = (bits >> (18 - 6 * k)) % 64;
        out[k] = static_cast<std::uint8_t>(g == 0 ? 0x60 : g + 0x20);
    }
}

// Any byte c reads as (c - 0x20) mod 64.
inline void decode_group(const std::uint8_t in[4], std::uint8_t out[3]) {
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits = bits * 64 + (static_cast<std::uint32_t>(in[k] + 256 - 0x20) % 64);
    for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(bits >> (16 - 8 * k));
}

// The packer as its chunk rules read: a run wherever two equal neighbours
// start, as long as it lasts (at most 127); otherwise a literal up to the
// next equal pair (at most 127).
inline Bytes pack(const Bytes &in) {
    Bytes out;
    std::size_t i = 0;
    const std::size_t n = in.size();
    auto pair = [&](std::size_t p) { return p + 1 < n && in[p] == in[p + 1]; };
    while (i < n) {
        if (pair(i)) {
            std::size_t count = 1;
            while (count < 127 && pair(i + count - 1)) ++count;
            out.push_back(static_cast<std::uint8_t>(0x80 | count));
            out.push_back(in[i]);
            i += count;
        } else {
            std::size_t start = i;
            while (i < n && i - start < 127 && !pair(i)) ++i;
            out.push_back(static_cast<std::uint8_t>(i - start));
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(start),
                       in.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return out;
}

inline Bytes unpack(const Bytes &packed) {
    Bytes out;
    for (std::size_t s = 0; s < packed.size();) {
        const std::uint8_t c = packed[s];
        if (c & 0x80) {
            out.insert(out.end(), c & 0x7F, packed.at(s + 1));
            s += 2;
        } else {
            for (std::size_t k = 0; k < c; ++k) out.push_back(packed.at(s + 1 + k));
            s += 1 + c;
        }
    }
    return out;
}

}  // namespace zt::ref

#endif
