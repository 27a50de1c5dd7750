// SPDX-License-Identifier: MIT
// Measuring a scrambler key: its length and the sum of its bytes.
#include "core.h"

#include <cstring>

namespace zorvek::core {

KeyInfo measure_key(const char *key) noexcept {
    const std::size_t length = std::strlen(key);
    return measure_key(reinterpret_cast<const std::uint8_t *>(key), length);
}

KeyInfo measure_key(const std::uint8_t *key, std::size_t length) noexcept {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += key[i];
    return {length, sum};
}

}  // namespace zorvek::core
