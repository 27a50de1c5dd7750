// SPDX-License-Identifier: MIT
#ifndef ZORVEK32_TESTS_HEX_H
#define ZORVEK32_TESTS_HEX_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// "01 41 ff" -> {0x01, 0x41, 0xff}; spaces are ignored.
inline std::vector<std::uint8_t> from_hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Holds the first digit of a pair, or -1 when none is waiting.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        // For "41", 4 waits in `high`, then 1 completes 4 * 16 + 1 = 65. Skipped characters leave
        // `high` alone, so "4 1" gives the same byte, and a last digit without a partner adds
        // nothing.
        if (high < 0) high = v;
        else { out.push_back(static_cast<std::uint8_t>(high * 16 + v)); high = -1; }
    }
    return out;
}

inline std::string to_hex(const std::uint8_t *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        // The separator goes before every byte except the first, so there is no trailing space and
        // empty input gives an empty string.
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const std::vector<std::uint8_t> &v) { return to_hex(v.data(), v.size()); }

inline std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

}  // namespace zt

#endif
