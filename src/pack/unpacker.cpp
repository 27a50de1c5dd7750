// SPDX-License-Identifier: MIT
// Run-length unpacking: every chunk whose control byte lies before the
// packed length, each read in full (see packer.cpp for the chunk format).
#include "core.h"
#include "pack/exact.h"
#include "zorvek32.h"

namespace zorvek::core {

std::size_t unpack_unchecked(std::uint8_t *target, const std::uint8_t *source,
                             std::size_t packed_length) noexcept {
    std::size_t s = 0, t = 0;
    while (s < packed_length) {
        const std::uint8_t c = source[s];
        const std::size_t n = c & 0x7Fu;
        if (c & 0x80u) {
            exact::fill_exact(target + t, source[s + 1], n);
            s += 2;
        } else {
            exact::copy_exact(target + t, source + s + 1, n);
            s += 1 + n;
        }
        t += n;
    }
    return t;
}

}  // namespace zorvek::core

extern "C" ZV_ENTRY ZORVEK_API uint8_t ZORVEK_CALL UnPack(uint8_t *target,
                                                 const uint8_t *source,
                                                 int32_t packedLength) {
    if (packedLength > 0)
        zorvek::core::unpack_unchecked(target, source,
                                       static_cast<std::size_t>(packedLength));
    return 0;
}
