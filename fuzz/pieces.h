// SPDX-License-Identifier: MIT
// Piece sizes for feeding the incremental objects of the C++ interface,
// drawn from two input bytes: the first picks the largest piece (from one
// byte up to more than a packer's window), the rest vary under it, empty
// pieces included.  And the check that a throw ends such an object.
#ifndef ZORVEK32_FUZZ_PIECES_H
#define ZORVEK32_FUZZ_PIECES_H

#include "fuzz.h"
#include "zorvek32.hpp"

namespace zf {

class Pieces {
public:
    explicit Pieces(Reader &in) : choose_{std::uint32_t{in.byte()} | std::uint32_t{in.byte()} << 8} {
        static constexpr std::size_t caps[] = {1, 2, 3, 5, 16, 17, 129, 300, 4096, 70000};
        largest_ = caps[choose_.next() % (sizeof caps / sizeof caps[0])];
    }
    // The next piece of at most `left` bytes.
    std::size_t next(std::size_t left) {
        const std::size_t piece = choose_.next() % (largest_ + 1);
        return piece < left ? piece : left;
    }
    // A second choice from the same stream (which form of a call to use).
    std::uint32_t pick() { return choose_.next(); }

private:
    Choices choose_;
    std::size_t largest_ = 1;
};

// `object` (a copy of an incremental object) given an output one byte
// shorter than `need` by `call`: it must throw output_too_small, write
// nothing, and have ended, so that every further call says bad_state.
template <typename T, typename Call>
void expect_too_small_ends(T object, std::size_t need, Call &&call) {
    Exact room(need - 1);
    if (need > 1) std::memset(room.data(), 0x5A, need - 1);
    bool threw = false;
    try {
        call(object, room);
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == zorvek::errc::output_too_small);
        threw = true;
    }
    ZF_CHECK(threw);
    for (std::size_t i = 0; i + 1 < need; ++i) ZF_CHECK(room.data()[i] == 0x5A);
    Bytes out;
    try {
        object.update({}, out);
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == zorvek::errc::bad_state && out.empty());
        return;
    }
    fail("an object went on after a throw", __FILE__, __LINE__);
}

}  // namespace zf

#endif
