// SPDX-License-Identifier: MIT
// Helpers shared by the C++ interface's sources.
#ifndef ZORVEK32_SRC_CXX_COMMON_H
#define ZORVEK32_SRC_CXX_COMMON_H

#include "zorvek32.hpp"

#include <cstring>
#include <exception>
#include <string>

namespace zorvek::detail {

[[noreturn]] inline void too_small(std::size_t need, std::size_t have) {
    throw error(errc::output_too_small, "zorvek: output of " + std::to_string(have) +
                                            " bytes, " + std::to_string(need) + " needed");
}

// The state rule of the incremental objects: once finish() has run or any
// call has thrown, every further update or finish throws errc::bad_state.
// `ended` is the object's flag; an EndOnThrow held for the length of a call
// sets it when the call leaves by an exception (its own or one from below).
inline void check_not_ended(bool ended, const char *what) {
    if (ended)
        throw error(errc::bad_state, std::string("zorvek: ") + what +
                                         " used after finish() or after an error");
}
class EndOnThrow {
public:
    explicit EndOnThrow(bool &ended) noexcept : ended_(ended) {}
    EndOnThrow(const EndOnThrow &) = delete;
    EndOnThrow &operator=(const EndOnThrow &) = delete;
    ~EndOnThrow() {
        if (std::uncaught_exceptions() > exceptions_) ended_ = true;
    }

private:
    bool &ended_;
    int exceptions_ = std::uncaught_exceptions();
};

// memcpy/memmove for spans that may be empty (and then have no data pointer).
inline void copy_bytes(std::uint8_t *to, const std::uint8_t *from, std::size_t n) {
    if (n > 0) std::memcpy(to, from, n);
}
inline void move_bytes(std::uint8_t *to, const std::uint8_t *from, std::size_t n) {
    if (n > 0) std::memmove(to, from, n);
}

}  // namespace zorvek::detail

#endif
