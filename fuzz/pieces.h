// SPDX-License-Identifier: MIT
// Piece sizes for feeding the incremental objects of the C++ interface,
// drawn from two input bytes: the first picks the largest piece (from one
// byte up to more than a packer's window), the rest vary under it, empty
// pieces included.
#ifndef ZORVEK32_FUZZ_PIECES_H
#define ZORVEK32_FUZZ_PIECES_H

#include "fuzz.h"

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

}  // namespace zf

#endif
