// SPDX-License-Identifier: MIT
// The packer and unpacker with SSE2 for 32-bit x86, whose baseline lacks it:
// the same kernels as the portable forms, compiled with SSE2's vectors.
// Where SSE2 is the baseline (x86-64) or absent (other processors) these are
// the portable forms.
#include "core.h"
#include "x86/cpu.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if ZV_X86 && !defined(__SSE2__) && !defined(ZORVEK_PACK_WORDS)

#define ZV_PACK_SSE2 1
#define ZV_PACK_TARGET __attribute__((target("sse2")))
#define ZV_PACK_ENTRY_ATTRS ZV_PACK_TARGET
#define ZV_PACK_ENTRY pack_sse2
#define ZV_UNPACK_ENTRY unpack_unchecked_sse2
#include "pack/packer_body.h"
#include "pack/unpacker_body.h"

#else

namespace zorvek::core {

std::size_t pack_sse2(const std::uint8_t *source, std::size_t length,
                      std::uint8_t *target) noexcept {
    return pack_portable(source, length, target);
}

std::size_t unpack_unchecked_sse2(std::uint8_t *target, const std::uint8_t *source,
                                  std::size_t packed_length) noexcept {
    return unpack_unchecked_portable(target, source, packed_length);
}

}  // namespace zorvek::core

#endif
