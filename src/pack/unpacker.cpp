// SPDX-License-Identifier: MIT
// Run-length unpacking: every chunk whose control byte lies before the
// packed length, each read in full (see packer_body.h for the chunk format).
// The form for the target's baseline, and the choice of form (the SSE2 form
// of 32-bit x86 in pack_x86.cpp, the AVX2 form in unpack_x86.cpp).
#include "core.h"
#include "dispatch.h"
#include "zorvek32.h"

#define ZV_UNPACK_ENTRY unpack_unchecked_portable
#define ZV_PACK_ENTRY_ATTRS
#include "pack/unpacker_body.h"

#if ZV_IFUNC
// The loader calls this once, when it binds unpack_unchecked.
extern "C" {
ZV_NO_SANITIZE zorvek::core::UnpackFn zorvek_resolve_unpack(void) {
    return zorvek::core::selector::unpack(zorvek::cpu::read_features());
}
}
namespace zorvek::core {
std::size_t unpack_unchecked(std::uint8_t *target, const std::uint8_t *source,
                             std::size_t packed_length) noexcept
    __attribute__((ifunc("zorvek_resolve_unpack")));
}  // namespace zorvek::core
#else
namespace zorvek::core {

std::size_t unpack_unchecked(std::uint8_t *target, const std::uint8_t *source,
                             std::size_t packed_length) noexcept {
#if ZV_X86
    // Without an ifunc (the DLL): the runtime's model of the processor.
    return selector::unpack(cpu::call_features(packed_length))(target, source, packed_length);
#else
    return unpack_unchecked_portable(target, source, packed_length);
#endif
}

}  // namespace zorvek::core
#endif

extern "C" ZV_ENTRY ZORVEK_API uint8_t ZORVEK_CALL UnPack(uint8_t *target,
                                                 const uint8_t *source,
                                                 int32_t packedLength) {
    if (packedLength > 0)
        zorvek::core::unpack_unchecked(target, source,
                                       static_cast<std::size_t>(packedLength));
    return 0;
}
