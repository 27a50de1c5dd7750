// SPDX-License-Identifier: MIT
// Helpers shared by the C++ interface's sources.
#ifndef ZORVEK32_SRC_CXX_COMMON_H
#define ZORVEK32_SRC_CXX_COMMON_H

#include "zorvek32.hpp"

#include <cstring>
#include <string>

namespace zorvek::detail {

[[noreturn]] inline void too_small(std::size_t need, std::size_t have) {
    throw error(errc::output_too_small, "zorvek: output of " + std::to_string(have) +
                                            " bytes, " + std::to_string(need) + " needed");
}

// memcpy/memmove for spans that may be empty (and then have no data pointer).
inline void copy_bytes(std::uint8_t *to, const std::uint8_t *from, std::size_t n) {
    if (n > 0) std::memcpy(to, from, n);
}
inline void move_bytes(std::uint8_t *to, const std::uint8_t *from, std::size_t n) {
    if (n > 0) std::memmove(to, from, n);
}

}  // namespace zorvek::detail

#endif
