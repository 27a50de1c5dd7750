// SPDX-License-Identifier: MIT
// Run-length unpacking: every chunk whose control byte lies before the
// packed length, each read in full (see packer_body.h for the chunk format).
// The form for the target's baseline, and the choice of form.
#include "core.h"
#include "dispatch.h"
#include "zorvek32.h"

#define ZV_UNPACK_ENTRY unpack_unchecked_portable
#define ZV_PACK_ENTRY_ATTRS
#include "pack/unpacker_body.h"

namespace zorvek::core {

std::size_t unpack_unchecked(std::uint8_t *target, const std::uint8_t *source,
                             std::size_t packed_length) noexcept {
#if ZV_X86 && !defined(__SSE2__)
    // SSE2 is not part of the baseline (32-bit x86): ask the runtime's model.
    return selector::unpack(cpu::call_features(packed_length))(target, source, packed_length);
#else
    return unpack_unchecked_portable(target, source, packed_length);
#endif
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
