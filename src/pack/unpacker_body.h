// SPDX-License-Identifier: MIT
// The unpacker's kernel, compiled once per form like the packer's (see
// packer_body.h): the including file defines ZV_UNPACK_ENTRY and
// ZV_PACK_ENTRY_ATTRS, and for the SSE2 form ZV_PACK_SSE2 and ZV_PACK_TARGET.
#include "core.h"
#include "pack/exact.h"

namespace zorvek::core {

ZV_PACK_ENTRY_ATTRS std::size_t ZV_UNPACK_ENTRY(std::uint8_t *target, const std::uint8_t *source,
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
