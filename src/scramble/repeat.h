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

}  // namespace zorvek::core

#endif
