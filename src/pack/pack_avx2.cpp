// SPDX-License-Identifier: MIT
// The packer with AVX2, for x86-64 and 32-bit x86 alike, chosen at run time
// (dispatch.h): the same kernel as the other forms, its pair masks and run
// scans read 32 bytes at a time.  Other processors (and the tests' build
// with 8-byte words) get the portable form under this name.
#include "core.h"
#include "x86/cpu.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if ZV_X86 && !defined(ZORVEK_PACK_WORDS)

#define ZV_PACK_SSE2 1
#define ZV_PACK_AVX2 1
#define ZV_PACK_TARGET __attribute__((target("avx2")))
#define ZV_PACK_ENTRY_ATTRS ZV_PACK_TARGET
#define ZV_PACK_ENTRY pack_avx2
#include "pack/packer_body.h"

#else

namespace zorvek::core {

std::size_t pack_avx2(const std::uint8_t *source, std::size_t length,
                      std::uint8_t *target) noexcept {
    return pack_portable(source, length, target);
}

}  // namespace zorvek::core

#endif
