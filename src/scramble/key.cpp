// SPDX-License-Identifier: MIT
// Measuring a scrambler key: its length and the sum of its bytes.
#include "core.h"

namespace zorvek::core {

// One pass for both, without a call into the C runtime (keys are short,
// and the DLL's runtime under Wine makes strlen a costly call).
KeyInfo measure_key(const char *key) noexcept {
    const auto *k = reinterpret_cast<const std::uint8_t *>(key);
    std::uint32_t sum = 0;
    std::size_t length = 0;
    for (; k[length] != 0; ++length) sum += k[length];
    return {length, sum};
}

KeyInfo measure_key(const std::uint8_t *key, std::size_t length) noexcept {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += key[i];
    return {length, sum};
}

}  // namespace zorvek::core
